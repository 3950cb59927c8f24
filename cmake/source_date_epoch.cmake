# Run at every build (cmake -P), before anything links: writes the time the linker stamps into the
# exe to OUTPUT, SOURCE_DATE_EPOCH from the build's environment or else the last commit's time.
# The file is rewritten only when the time changes, so an unchanged tree relinks nothing, while a
# plain rebuild after a new commit stamps that commit's time.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -P source_date_epoch.cmake
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(
    COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(WARNING "No SOURCE_DATE_EPOCH and no git history: the exe will carry the build's time")
  set(epoch "")
endif()
# file(CONFIGURE) leaves the file alone when its content would not change.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${epoch}\n")
