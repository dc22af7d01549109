# The project's warnings, given to each of its own targets (never to imported ones).
# ZARNITH_WERROR=ON (as CI builds) makes every warning an error; without it they stay
# warnings, so that a newer compiler's findings never break a user's build.
option(ZARNITH_WERROR "Treat compiler warnings as errors" OFF)

# -Wsign-conversion for the folders that keep to it: a folder turns it on with
#     set(ZARNITH_SIGN_CONVERSION ON)
# before its targets (or a target with target_compile_options).
set(ZARNITH_SIGN_CONVERSION OFF)

function(zarnith_warnings)
  set(flags -Wshadow -Wconversion -Wold-style-cast -Wpedantic -Wnon-virtual-dtor)
  if(ZARNITH_SIGN_CONVERSION)
    list(APPEND flags -Wsign-conversion)
  endif()
  # The sanitizers' checks make gcc see uninitialised reads in the standard library's own
  # code (std::function inside std::regex) where there are none.
  if(ZARNITH_SANITIZE)
    list(APPEND flags -Wno-maybe-uninitialized)
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -Wall -Wextra "$<$<COMPILE_LANGUAGE:CXX>:${flags}>"
                           $<$<BOOL:${ZARNITH_WERROR}>:-Werror>)
  endforeach()
endfunction()
