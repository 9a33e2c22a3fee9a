# Run by `cmake --install`, when the program's folder (CMAKE_INSTALL_PREFIX, which --prefix may
# change) is known: writes the menu entry that starts the program in its data folder, and the link
# on the PATH to the launcher. The link is relative, so it holds inside a DESTDIR tree as well.
get_filename_component(folder "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
get_filename_component(links "${PTV_DESKTOP_PREFIX}" ABSOLUTE)
if(folder STREQUAL links)
  message(FATAL_ERROR "Pintavel installs into a folder of its own (${folder}), which must not be "
                      "PTV_DESKTOP_PREFIX (${links}), where its link, menu entry and icons go: "
                      "choose another prefix, such as /opt/pintavel")
endif()
set(PTV_PROGRAM "${CMAKE_INSTALL_PREFIX}/bin/pintavel")
set(PTV_DATA "${CMAKE_INSTALL_PREFIX}/data")
set(PTV_EXEC "${PTV_PROGRAM}")
if(PTV_EXEC MATCHES "[ \"'\\\\$`]")
  string(REGEX REPLACE "([\"\\\\$`])" "\\\\\\1" PTV_EXEC "${PTV_EXEC}")
  set(PTV_EXEC "\"${PTV_EXEC}\"")
endif()

set(entry "$ENV{DESTDIR}${PTV_DESKTOP_PREFIX}/share/applications/${PTV_APP_ID}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${PTV_DESKTOP_SOURCE}/${PTV_APP_ID}.desktop.in" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")

set(link "$ENV{DESTDIR}${PTV_DESKTOP_PREFIX}/bin/pintavel")
file(RELATIVE_PATH target "${PTV_DESKTOP_PREFIX}/bin" "${CMAKE_INSTALL_PREFIX}/bin/run-pintavel")
message(STATUS "Installing: ${link} -> ${target}")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${PTV_DESKTOP_PREFIX}/bin")
file(REMOVE "${link}")
file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
