# add_e2e_test(NAME SCRIPT TIMEOUT [ARGS...]): runs SCRIPT with the build folder as its first
# argument, followed by ARGS. Included by tests/e2e/ and by the stand-in lane of tests/ci/, which
# checks that a failing CI run stops tests started this way.
# ctest ends a test past its time-out with SIGKILL, which leaves no time to clean up: the script
# is sent SIGTERM 20 s before that, so that it stops what it started and removes what it made.
find_program(PARKANCHOR_BASH bash REQUIRED)

function(add_e2e_test name script timeout)
  math(EXPR own_timeout "${timeout} - 20")
  add_test(NAME ${name}
           COMMAND timeout -k 10 ${own_timeout} ${PARKANCHOR_BASH} ${script} ${CMAKE_BINARY_DIR} ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
endfunction()
