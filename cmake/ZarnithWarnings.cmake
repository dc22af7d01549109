# The project's warnings, given to each of its own targets (never to imported ones).
# ZARNITH_WERROR=ON (as CI builds) makes every warning an error.
option(ZARNITH_WERROR "Treat compiler warnings as errors" OFF)

function(zarnith_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${ZARNITH_WERROR}>:-Werror>)
  endforeach()
endfunction()
