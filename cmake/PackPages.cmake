# Embedding files into a program at build time, with the tools of desktop/tools.

# quorix_pack_pages(<target> DIR <folder> FUNCTION <qualified function name>)
#
# Adds to <target> a generated source defining `const quorix::config::PackedAssets &<function>()`: every
# file below <folder> Brotli-compressed, with the script hash sources of the content security policy
# computed from the exact bytes (config/packed_assets.h). The source is made again whenever a file in the
# folder changes, appears or goes away. <target> must be able to include "config/packed_assets.h".
function(quorix_pack_pages target)
  cmake_parse_arguments(P "" "DIR;FUNCTION" "" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${P_DIR}/*)
  string(MAKE_C_IDENTIFIER "${P_FUNCTION}" id)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${id}.cpp)
  # The list of files is written only when it changes: a removed file makes the source again too.
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${id}.files)
  string(REPLACE ";" "\n" listed "${files}")
  file(CONFIGURE OUTPUT ${listing} CONTENT "${listed}\n")
  add_custom_command(OUTPUT ${output}
    COMMAND quorix_pack_pages ${P_DIR} ${P_FUNCTION} ${output}
    DEPENDS quorix_pack_pages ${listing} ${files}
    COMMENT "Packing ${P_DIR}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

# quorix_embed_rgba(<target> IMAGE <png> WIDTH <w> HEIGHT <h> FUNCTION <qualified function name>)
#
# Adds to <target> a generated source defining `std::span<const unsigned char, w*h*4> <function>()`: the
# PNG's pixels as raw 8-bit RGBA rows. A PNG of another size fails the build.
function(quorix_embed_rgba target)
  cmake_parse_arguments(E "" "IMAGE;WIDTH;HEIGHT;FUNCTION" "" ${ARGN})
  string(MAKE_C_IDENTIFIER "${E_FUNCTION}" id)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${id}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND quorix_embed_rgba ${E_IMAGE} ${E_WIDTH} ${E_HEIGHT} ${E_FUNCTION} ${output}
    DEPENDS quorix_embed_rgba ${E_IMAGE}
    COMMENT "Embedding ${E_IMAGE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
