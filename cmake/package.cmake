# What the release zip holds: parkanchor.exe and the pilots' texts (README.txt, LICENSE.txt,
# CHANGELOG.txt and the first pilots' checklist, with CRLF line ends for Notepad). The texts are made by every Windows build, so a
# broken text shows up at once, not on release day.
#
# Not CPack: its ZIP generator (like `cmake -E tar --format=zip --mtime`) in CMake 3.25 stores each
# file's access and inode-change times in the entries' extended-time field, and the change time
# cannot be set, so no two zips were alike.
if(NOT WIN32)
  return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PARKANCHOR_TEXT_DIR ${PROJECT_BINARY_DIR}/release-texts)
set(PARKANCHOR_TEXT_TOOL ${PROJECT_SOURCE_DIR}/cmake/notepad_text.py)
set(PARKANCHOR_TEXTS)
# README.txt (the pilot's guide), CHANGELOG.txt and the checklist open with the name and version;
# LICENSE.txt is LICENSE as it is. README.txt names the checklist's file: keep the two in step.
foreach(text "docs/pilot-guide.md;README.txt;readme;${PROJECT_VERSION}"
             "CHANGELOG.md;CHANGELOG.txt;changelog;${PROJECT_VERSION}"
             "docs/first-windows-pilot.md;FIRST-RUN-CHECKLIST.txt;checklist;${PROJECT_VERSION}"
             "LICENSE;LICENSE.txt;plain")
  list(POP_FRONT text source output)
  # README.txt and the checklist name the project's addresses when the build was given one
  # (PARKANCHOR_URL).
  set(address)
  if(output MATCHES "^(README|FIRST-RUN-CHECKLIST)\\.txt$" AND NOT PARKANCHOR_URL_CLEAN STREQUAL "")
    set(address ${PARKANCHOR_URL_CLEAN})
  endif()
  add_custom_command(
    OUTPUT ${PARKANCHOR_TEXT_DIR}/${output}
    COMMAND Python3::Interpreter ${PARKANCHOR_TEXT_TOOL} ${text}
            ${PROJECT_SOURCE_DIR}/${source} ${PARKANCHOR_TEXT_DIR}/${output} ${address}
    DEPENDS ${PARKANCHOR_TEXT_TOOL} ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Writing ${output} for the release")
  list(APPEND PARKANCHOR_TEXTS ${PARKANCHOR_TEXT_DIR}/${output})
endforeach()
add_custom_target(release_texts ALL DEPENDS ${PARKANCHOR_TEXTS})

install(TARGETS parkanchor RUNTIME DESTINATION .)
install(FILES ${PARKANCHOR_TEXTS} DESTINATION .)

# scripts/release.sh installs these into a staging folder (cmake --install), signs the exe there
# when given a certificate, and packs the folder with cmake/pack_zip.py under this name.
file(WRITE ${PROJECT_BINARY_DIR}/release-name.txt "parkanchor-${PROJECT_VERSION}-win64\n")
