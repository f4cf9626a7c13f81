# The tree's layout rules, shared by the programs and the test tree: a library made of every .cpp below a
# src/ folder, and the folders beside it that bring a CMakeLists.txt of their own for what a glob cannot say
# (a module with generated sources, a test area).

# quorix_glob_sources(<target> <dir> [EXCLUDE <regex>])
#
# Adds every .cpp below <dir> to <target>, but the files whose path matches EXCLUDE. The glob is checked
# again at each build, so a new source file needs no edit.
function(quorix_glob_sources target dir)
  cmake_parse_arguments(G "" "EXCLUDE" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(G_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${G_EXCLUDE}")
  endif()
  target_sources(${target} PRIVATE ${sources})
endfunction()

# quorix_add_subfolders(<dir> [EXCEPT <names...>])
#
# Adds, as subdirectories, the folders directly under <dir> that hold a CMakeLists.txt, but those named in
# EXCEPT.
function(quorix_add_subfolders dir)
  cmake_parse_arguments(S "" "" "EXCEPT" ${ARGN})
  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true ${dir}/*)
  foreach(entry IN LISTS entries)
    get_filename_component(name ${entry} NAME)
    if(EXISTS ${entry}/CMakeLists.txt AND NOT name IN_LIST S_EXCEPT)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()

# quorix_module(<target> [DEPS <module targets...>] [PRIVATE_DEPS <module targets...>]
#               [PUBLIC_LIBS <libraries...>] [PRIVATE_LIBS <libraries...>] [SOURCES <extra files...>])
#
# One module, one library: every .cpp in the calling folder (and below it) is compiled into <target>. Its
# headers are reached as "<folder>/<header>.h", and only by targets that link the module: the module's include
# root is a folder of the build holding one link named after the module folder, so including the header of a
# module you do not depend on fails to compile. DEPS are the modules whose headers this module's own headers
# use (passed on to whoever links it); PRIVATE_DEPS are used by its .cpp files alone. Third-party libraries the
# module hides belong in PRIVATE_LIBS. A folder without .cpp files becomes a header-only (INTERFACE) module.
function(quorix_module target)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS;PUBLIC_LIBS;PRIVATE_LIBS;SOURCES" ${ARGN})
  get_filename_component(name ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND sources ${M_SOURCES})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${M_DEPS} ${M_PUBLIC_LIBS} PRIVATE ${M_PRIVATE_DEPS} ${M_PRIVATE_LIBS})
    quorix_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${M_DEPS} ${M_PUBLIC_LIBS} ${M_PRIVATE_DEPS} ${M_PRIVATE_LIBS})
  endif()
endfunction()
