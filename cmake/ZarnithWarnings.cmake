# The project's warnings, given to each of its own targets (never to imported ones).
# ZARNITH_WERROR=ON (as CI builds) makes every warning an error.
option(ZARNITH_WERROR "Treat compiler warnings as errors" OFF)

function(zarnith_warnings)
  set(flags -Wall -Wextra)
  # The sanitizers' checks make gcc see uninitialised reads in the standard library's own
  # code (std::function inside std::regex) where there are none.
  if(ZARNITH_SANITIZE)
    list(APPEND flags -Wno-maybe-uninitialized)
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${flags} $<$<BOOL:${ZARNITH_WERROR}>:-Werror>)
  endforeach()
endfunction()
