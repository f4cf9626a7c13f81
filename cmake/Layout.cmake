# The tree's layout rules, shared by the programs and the test tree: one library per module folder, and the
# folders that bring a CMakeLists.txt of their own (a module, a test area) added as they appear.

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
#               [PUBLIC_LIBS <libraries...>] [PRIVATE_LIBS <libraries...>] [SOURCES <extra files...>]
#               [EXCLUDE <regex>])
#
# One module, one library: every .cpp in the calling folder (and below it) is compiled into <target>. Its
# headers are reached as "<folder>/<header>.h", and only by targets that link the module: the module's include
# root is a folder of the build holding one link named after the module folder, so including the header of a
# module you do not depend on fails to compile. DEPS are the modules whose headers this module's own headers
# use (passed on to whoever links it); PRIVATE_DEPS are used by its .cpp files alone. Third-party libraries the
# module hides belong in PRIVATE_LIBS. A folder without .cpp files becomes a header-only (INTERFACE) module.
# EXCLUDE leaves out the files whose path matches (a program's entry point beside the module it uses).
function(quorix_module target)
  cmake_parse_arguments(M "" "EXCLUDE" "DEPS;PRIVATE_DEPS;PUBLIC_LIBS;PRIVATE_LIBS;SOURCES" ${ARGN})
  get_filename_component(name ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(M_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${M_EXCLUDE}")
  endif()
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
