# Our own targets build clean under -Wall -Wextra; third-party trees keep their own flags.
function(quorix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
