# Two builds of one commit give the same parkanchor.exe, wherever the sources sit.
# - Time: the linker stamps the PE header with SOURCE_DATE_EPOCH when it is set; it comes from the
#   environment, else from the last commit's time, and is handed to every link through a launcher,
#   so an ordinary `cmake --build` is reproducible too, not only the release script.
# - Paths: none of the source or build folder reaches an object file.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(PARKANCHOR_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(
    COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE PARKANCHOR_SOURCE_DATE_EPOCH
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
if(NOT PARKANCHOR_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(WARNING "No SOURCE_DATE_EPOCH and no git history: the exe will carry the build's time")
  set(PARKANCHOR_SOURCE_DATE_EPOCH "")
endif()

if(WIN32)
  if(PARKANCHOR_SOURCE_DATE_EPOCH)
    set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${PARKANCHOR_SOURCE_DATE_EPOCH})
  endif()
  # The build folder last: it may sit inside the source folder, and the last map that matches wins.
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()
