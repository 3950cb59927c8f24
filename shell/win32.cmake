# parkanchor.exe: the entry and the resources over the program's library.
enable_language(RC)
find_program(PARKANCHOR_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(PARKANCHOR_ICOTOOL icotool REQUIRED)
find_program(PARKANCHOR_BASH bash REQUIRED)

# The icon is rendered from its SVG drawings at build time and the manifest takes the version at
# configure time; windres finds both, and version.h, in the binary folder.
set(PARKANCHOR_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/res)
set(PARKANCHOR_ICON ${PARKANCHOR_ICON_DIR}/parkanchor.ico)
file(GLOB PARKANCHOR_ICON_DRAWINGS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/res/parkanchor*.svg)
add_custom_command(
  OUTPUT ${PARKANCHOR_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PARKANCHOR_ICON_DIR}
  COMMAND ${PARKANCHOR_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/res/render_icon.sh
          ${CMAKE_CURRENT_SOURCE_DIR}/res ${PARKANCHOR_ICON}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/res/render_icon.sh ${PARKANCHOR_ICON_DRAWINGS}
  COMMENT "Rendering the main icon")
configure_file(res/parkanchor.manifest.in ${PARKANCHOR_ICON_DIR}/parkanchor.manifest @ONLY)
configure_file(res/controls.manifest ${PARKANCHOR_ICON_DIR}/controls.manifest COPYONLY)
set_source_files_properties(res/parkanchor.rc PROPERTIES
  OBJECT_DEPENDS "${PARKANCHOR_ICON};${PARKANCHOR_ICON_DIR}/parkanchor.manifest;${PARKANCHOR_ICON_DIR}/controls.manifest;${PARKANCHOR_GENERATED_DIR}/shell/version.h"
  INCLUDE_DIRECTORIES "${PARKANCHOR_ICON_DIR};${PARKANCHOR_GENERATED_DIR}")

add_executable(parkanchor WIN32
  winmain.cpp
  res/parkanchor.rc)
target_link_libraries(parkanchor PRIVATE parkanchor_app)
