# Two builds of one commit give the same parkanchor.exe, wherever the sources sit.
# - Time: the linker stamps the PE header with SOURCE_DATE_EPOCH. Every build first writes it to a
#   file (SOURCE_DATE_EPOCH from the environment, else the last commit's time), and every link runs
#   through a launcher that reads it; an exe relinks when the file changes. So a plain
#   `cmake --build` after a new commit stamps the new commit's time, not the one at configure time.
# - Paths: none of the source or build folder reaches an object file.
if(NOT WIN32)
  return()
endif()

set(PARKANCHOR_EPOCH_FILE ${PROJECT_BINARY_DIR}/source-date-epoch.txt)
# No outputs, so it runs at every build; the file as a byproduct lets Ninja see whether it changed.
add_custom_target(source_date_epoch
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${PARKANCHOR_EPOCH_FILE}
          -P ${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake
  BYPRODUCTS ${PARKANCHOR_EPOCH_FILE}
  COMMENT "Reading the time to stamp into the executables"
  VERBATIM)
set(CMAKE_CXX_LINKER_LAUNCHER sh ${CMAKE_CURRENT_LIST_DIR}/with_epoch.sh ${PARKANCHOR_EPOCH_FILE})

# Every executable, once all are defined: wait for the file, and relink when it changes.
function(parkanchor_stamp_executables dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      add_dependencies(${target} source_date_epoch)
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PARKANCHOR_EPOCH_FILE})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    parkanchor_stamp_executables(${subdir})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL parkanchor_stamp_executables ${PROJECT_SOURCE_DIR})

# The build folder last: it may sit inside the source folder, and the last map that matches wins.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
