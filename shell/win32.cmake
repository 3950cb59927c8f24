# parkanchor.exe: the entry and the resources over the program's library.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The icon is drawn from its text picture at build time and the manifest takes the version at
# configure time; windres finds both, and version.h, in the binary folder.
set(PARKANCHOR_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/res)
set(PARKANCHOR_ICON ${PARKANCHOR_ICON_DIR}/parkanchor.ico)
add_custom_command(
  OUTPUT ${PARKANCHOR_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PARKANCHOR_ICON_DIR}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/res/make_icon.py
          ${CMAKE_CURRENT_SOURCE_DIR}/res/icon.txt ${PARKANCHOR_ICON}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/res/make_icon.py ${CMAKE_CURRENT_SOURCE_DIR}/res/icon.txt
  COMMENT "Drawing the main icon")
configure_file(res/parkanchor.manifest.in ${PARKANCHOR_ICON_DIR}/parkanchor.manifest @ONLY)
set_source_files_properties(res/parkanchor.rc PROPERTIES
  OBJECT_DEPENDS "${PARKANCHOR_ICON};${PARKANCHOR_ICON_DIR}/parkanchor.manifest;${PARKANCHOR_GENERATED_DIR}/shell/version.h"
  INCLUDE_DIRECTORIES "${PARKANCHOR_ICON_DIR};${PARKANCHOR_GENERATED_DIR}")

add_executable(parkanchor WIN32
  winmain.cpp
  res/parkanchor.rc)
target_link_libraries(parkanchor PRIVATE parkanchor_app)
