# add_e2e_test(NAME SCRIPT TIMEOUT [ARGS...]): runs SCRIPT with the build folder as its first
# argument, followed by ARGS. Included by tests/e2e/ and by the stand-in lane of tests/ci/, which
# checks that a failing CI run stops tests started this way.
# ctest ends a test past its time-out with SIGKILL, which leaves no time to clean up: the script
# is sent SIGTERM 20 s before that, so that it stops what it started and removes what it made.
# Where PARKANCHOR_E2E_WINES is set (tests/e2e/), each script runs once per Wine it names: NAME
# under Debian 12's Wine 8 (label wine8), NAME_wine10 under Debian 13's Wine 10 (label wine10;
# PARKANCHOR_WINE in scripts/lib/winenv.sh), each needing the fixture wine8_root or wine10_root,
# which makes the root that holds that Wine first where the machine's own Wine is the other one.
# A folder that sets PARKANCHOR_E2E_WINES to 10 adds its next tests under Wine 10 alone.
find_program(PARKANCHOR_BASH bash REQUIRED)

function(add_e2e_test name script timeout)
  math(EXPR own_timeout "${timeout} - 20")
  set(command timeout -k 10 ${own_timeout} ${PARKANCHOR_BASH} ${script} ${CMAKE_BINARY_DIR} ${ARGN})
  if(NOT DEFINED PARKANCHOR_E2E_WINES)
    add_test(NAME ${name} COMMAND ${command})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
    return()
  endif()
  foreach(wine ${PARKANCHOR_E2E_WINES})
    set(test ${name})
    if(wine EQUAL 10)
      set(test ${name}_wine10)
    endif()
    set(root wine${wine}_root)
    add_test(NAME ${test} COMMAND ${command})
    set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT PARKANCHOR_WINE=${wine}
                                            FIXTURES_REQUIRED "${root}")
    set_property(TEST ${test} APPEND PROPERTY LABELS wine${wine})
  endforeach()
endfunction()
