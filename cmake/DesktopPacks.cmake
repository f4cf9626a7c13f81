# The desktop pack table, desktop/data/desktop_packs.json, read at configure time for the two places that
# carry it: the runtime module compiles its rows in, and the chooser page's connections module gets them
# written into its script. One file feeds both, so the page and the runtime cannot count packs apart.
# Editing the file reconfigures the build.

set(QUORIX_DESKTOP_PACKS_JSON ${PROJECT_SOURCE_DIR}/desktop/data/desktop_packs.json)

# quorix_desktop_packs(<cxx-rows-var> <js-rows-var>)
#
# Sets <cxx-rows-var> to the rows as C++ initialisers, one `{"scope", "permission", "page"},` a line, and
# <js-rows-var> to a JavaScript array literal of `{ scope, permission }` objects, in table order. A value
# outside letters, digits and `._:-` fails the configuration, so neither language needs escaping.
function(quorix_desktop_packs cxx_rows js_rows)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORIX_DESKTOP_PACKS_JSON})
  file(READ ${QUORIX_DESKTOP_PACKS_JSON} packs)
  string(JSON pack_count LENGTH "${packs}")
  math(EXPR last_pack "${pack_count} - 1")
  set(cxx "")
  set(js "[\n")
  foreach(i RANGE ${last_pack})
    string(JSON scope GET "${packs}" ${i} scope)
    string(JSON permission GET "${packs}" ${i} permission)
    string(JSON page ERROR_VARIABLE no_page GET "${packs}" ${i} page)
    if(no_page)
      set(page "")
    endif()
    foreach(value IN ITEMS "${scope}" "${permission}" "${page}")
      if(NOT value MATCHES "^[A-Za-z0-9._:-]*$")
        message(FATAL_ERROR "${QUORIX_DESKTOP_PACKS_JSON}: row ${i} holds \"${value}\"; only letters, digits and ._:- are allowed")
      endif()
    endforeach()
    string(APPEND cxx "    {\"${scope}\", \"${permission}\", \"${page}\"},\n")
    string(APPEND js "  { scope: \"${scope}\", permission: \"${permission}\" },\n")
  endforeach()
  string(APPEND js "]")
  set(${cxx_rows} "${cxx}" PARENT_SCOPE)
  set(${js_rows} "${js}" PARENT_SCOPE)
endfunction()
