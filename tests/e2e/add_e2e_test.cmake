# add_e2e_test(NAME SCRIPT TIMEOUT [ARGS...]): runs SCRIPT with the build folder as its first
# argument, followed by ARGS. Included by tests/e2e/ and by the stand-in lanes of tests/ci/, which
# check that a failing CI run stops tests started this way and that timed tests keep their load.
# ctest ends a test past its time-out with SIGKILL, which leaves no time to clean up: the script
# is sent SIGTERM 20 s before that, so that it stops what it started and removes what it made.
# Every test runs under scripts/lib/wineslot.sh, which keeps the load of the timed tests across
# every ctest on the build folder: the script's own time-out starts once it has its slots, and
# ctest's leaves room for that wait (PARKANCHOR_SLOT_WAIT seconds at most).
# Where PARKANCHOR_E2E_WINES is set (tests/e2e/), each script runs once per Wine it names: NAME
# under Wine 8 (label wine8), NAME_wine10 under Wine 10 (label wine10; PARKANCHOR_WINE in
# scripts/lib/winenv.sh), each needing the fixture wine8_root or wine10_root, which makes the
# root that holds that Wine first where the machine's own Wine is the other one. A folder that
# sets PARKANCHOR_E2E_WINES to 10 adds its next tests under Wine 10 alone.
#
# e2e_timed(NAME...): the tests of these scripts, under every Wine they run under, time what the
# user sees: label timed, and the load they are proven under (wineslot.sh).
find_program(PARKANCHOR_BASH bash REQUIRED)
get_filename_component(PARKANCHOR_WINESLOT ${CMAKE_CURRENT_LIST_DIR}/../../scripts/lib/wineslot.sh ABSOLUTE)
set(PARKANCHOR_SLOT_WAIT 900)  # wineslot.sh gives up after as long (WINESLOT_WAIT)

function(add_e2e_test name script timeout)
  math(EXPR own_timeout "${timeout} - 20")
  math(EXPR ctest_timeout "${timeout} + ${PARKANCHOR_SLOT_WAIT}")
  set(wines none)  # the stand-in lanes: no Wine of their own
  if(DEFINED PARKANCHOR_E2E_WINES)
    set(wines ${PARKANCHOR_E2E_WINES})
  endif()
  foreach(wine ${wines})
    set(test ${name})
    set(properties "")
    if(wine EQUAL 10)
      set(test ${name}_wine10)
    endif()
    if(NOT wine STREQUAL "none")
      list(APPEND properties ENVIRONMENT PARKANCHOR_WINE=${wine} LABELS wine${wine}
                             FIXTURES_REQUIRED wine${wine}_root)
    endif()
    add_test(NAME ${test}
             COMMAND ${PARKANCHOR_BASH} ${PARKANCHOR_WINESLOT} ${CMAKE_BINARY_DIR} ${test} --
                     timeout -k 10 ${own_timeout} ${PARKANCHOR_BASH} ${script} ${CMAKE_BINARY_DIR}
                     ${ARGN})
    set_tests_properties(${test} PROPERTIES TIMEOUT ${ctest_timeout} ${properties})
  endforeach()
endfunction()

function(e2e_timed)
  foreach(name ${ARGN})
    foreach(test ${name} ${name}_wine10)
      if(TEST ${test})
        set_property(TEST ${test} APPEND PROPERTY LABELS timed)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT WINESLOT_KIND=timed)
        # Started before all but the longest test (the restart test, above them), so that the
        # timed ones run one after another beside it, and the rest fill the four slots after:
        # left to the end, each timed test waited with the slots half idle.
        set_property(TEST ${test} PROPERTY COST 2000)
      endif()
    endforeach()
  endforeach()
endfunction()
