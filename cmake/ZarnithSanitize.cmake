# ZARNITH_SANITIZE=address,undefined (any list -fsanitize= takes) builds every target of the
# project with those sanitizers. A report ends the program with an error, so a test that
# provokes one fails.
set(ZARNITH_SANITIZE "" CACHE STRING "Sanitizers to build with, as -fsanitize= takes them (address,undefined)")

# Sanitized code runs a few times slower; time limits of tests are multiplied by this.
set(ZARNITH_TIME_SCALE 1)
if(ZARNITH_SANITIZE)
  add_compile_options(-fsanitize=${ZARNITH_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ZARNITH_SANITIZE})
  set(ZARNITH_TIME_SCALE 4)
endif()

# Multiplies the time limit of every test added so far in the calling folder by
# ZARNITH_TIME_SCALE (tests found by gtest_discover_tests take theirs from its PROPERTIES).
function(zarnith_scale_time_limits)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT limit)
    if(limit)
      math(EXPR limit "${limit} * ${ZARNITH_TIME_SCALE}")
      set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
    endif()
  endforeach()
endfunction()
