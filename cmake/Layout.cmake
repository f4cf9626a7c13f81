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
