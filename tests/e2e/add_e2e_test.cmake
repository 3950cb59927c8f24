# add_e2e_test(NAME SCRIPT TIMEOUT [ARGS...]): runs SCRIPT with the build folder as its first
# argument, followed by ARGS, for at most TIMEOUT seconds. Included by tests/e2e/ and by the
# stand-in lanes of tests/ci/, which check that a failing CI run stops tests started this way.
# ctest ends a test past its time-out with SIGKILL, which leaves no time to clean up: the script
# is sent SIGTERM 20 s before that, so that it stops what it started and removes what it made.
# Where PARKANCHOR_E2E_WINES is set (tests/e2e/), each script runs once per Wine it names: NAME
# under Wine 8 (label wine8), NAME_wine10 under Wine 10 (label wine10; PARKANCHOR_WINE in
# scripts/lib/winenv.sh), each needing the fixture wine8_root or wine10_root, which makes the
# root that holds that Wine first where the machine's own Wine is the other one. A folder that
# sets PARKANCHOR_E2E_WINES to 10 adds its next tests under Wine 10 alone.
#
# The load: every test that starts a Wine program takes slots of the resource "wine", four in all
# (tests/wine-slots.json, which the build folder names to every ctest run on it): one each, and
# three for a timed test, so that a timed test runs beside at most one other Wine test and never
# beside another timed one. ctest starts a test only once it has its slots, and its time-out
# starts then. tests/e2e/wine_load_test.py fails when a test that starts Wine takes none.
#
# The order: ctest starts whatever test fits the slots that are free, so a timed test, which needs
# three at once, would wait behind the others to the end and then run alone. So the longest test
# (COST 3000, and no DEPENDS) starts first, the timed tests run one after another beside it, and
# every other Wine test waits for them (DEPENDS only orders: a failed timed test stops none, and a
# test selected alone waits for nothing). PARKANCHOR_TIMED_TESTS (tests/CMakeLists.txt) names them
# before any is added, and PARKANCHOR_AFTER_TIMED is what the others wait for.
#
# e2e_timed(NAME...): the tests of these scripts, under every Wine they run under, time what the
# user sees: label timed, and three slots. Each NAME is one of PARKANCHOR_TIMED_TESTS.
find_program(PARKANCHOR_BASH bash REQUIRED)
find_program(PARKANCHOR_TIMEOUT timeout REQUIRED)

function(add_e2e_test name script timeout)
  math(EXPR own_timeout "${timeout} - 20")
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
                             FIXTURES_REQUIRED wine${wine}_root RESOURCE_GROUPS wine:1)
    endif()
    add_test(NAME ${test}
             COMMAND ${PARKANCHOR_TIMEOUT} -k 10 ${own_timeout} ${PARKANCHOR_BASH} ${script} ${CMAKE_BINARY_DIR}
                     ${ARGN})
    set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout} ${properties})
    if(NOT wine STREQUAL "none" AND NOT name IN_LIST PARKANCHOR_TIMED_TESTS)
      set_tests_properties(${test} PROPERTIES DEPENDS "${PARKANCHOR_AFTER_TIMED}")
    endif()
  endforeach()
endfunction()

function(e2e_timed)
  foreach(name ${ARGN})
    if(NOT name IN_LIST PARKANCHOR_TIMED_TESTS)
      message(FATAL_ERROR "${name}: name it in PARKANCHOR_TIMED_TESTS (tests/e2e/CMakeLists.txt) too")
    endif()
    foreach(test ${name} ${name}_wine10)
      if(TEST ${test})
        set_property(TEST ${test} APPEND PROPERTY LABELS timed)
        set_property(TEST ${test} PROPERTY RESOURCE_GROUPS wine:3)
        # Started before all but the longest test (the restart test, above them), so that the
        # timed ones run one after another beside it, and the rest fill the four slots after:
        # left to the end, each timed test waited with the slots half idle.
        set_property(TEST ${test} PROPERTY COST 2000)
      endif()
    endforeach()
  endforeach()
endfunction()
