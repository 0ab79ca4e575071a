# Installed like a Linux tool: the binary, its man page and its bash
# completion, with the licence and the changelog under share/doc/orvix;
# `cpack` makes a Debian package of them whose dependencies are worked out
# from the libraries the binary links against. `cmake --install --strip`
# and the package install a stripped binary.
include(GNUInstallDirs)

set(ORVIX_MAINTAINER "orvix developers <orvix@users.noreply.github.com>")
set(orvix_packaging ${PROJECT_SOURCE_DIR}/packaging)

# The changelog's top entry is the version being built, or the package
# would describe another release.
file(STRINGS ${orvix_packaging}/changelog orvix_changelog_top LIMIT_COUNT 1)
if(NOT orvix_changelog_top MATCHES "^orvix \\(([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is not a Debian changelog entry: '${orvix_changelog_top}'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: the top entry is for ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()

# The copyright file in the machine-readable format, its licence text taken
# from LICENSE: the permission notice, a blank line written as " .", every
# line indented by one space.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE orvix_license)
string(FIND "${orvix_license}" "Permission is hereby granted" orvix_notice)
if(orvix_notice LESS 0)
  message(FATAL_ERROR "LICENSE: no permission notice")
endif()
string(SUBSTRING "${orvix_license}" ${orvix_notice} -1 orvix_license)
string(STRIP "${orvix_license}" orvix_license)
string(REPLACE "\n\n" "\n.\n" orvix_license "${orvix_license}")
string(REPLACE "\n" "\n " ORVIX_LICENSE_TEXT " ${orvix_license}")
configure_file(${orvix_packaging}/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)

# Man page and changelog are installed compressed, as gzip -9n makes them
# (no name or time stamp: the same bytes on every build).
find_program(ORVIX_GZIP gzip REQUIRED)
configure_file(${PROJECT_SOURCE_DIR}/doc/orvix.1.in ${PROJECT_BINARY_DIR}/orvix.1 @ONLY)
configure_file(${orvix_packaging}/changelog ${PROJECT_BINARY_DIR}/changelog COPYONLY)
foreach(orvix_plain orvix.1 changelog)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${orvix_plain}.gz
                     COMMAND ${ORVIX_GZIP} -9 -n -k -f ${PROJECT_BINARY_DIR}/${orvix_plain}
                     DEPENDS ${PROJECT_BINARY_DIR}/${orvix_plain}
                     COMMENT "Compressing ${orvix_plain}" VERBATIM)
endforeach()
add_custom_target(orvix_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/orvix.1.gz ${PROJECT_BINARY_DIR}/changelog.gz)

install(TARGETS orvix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/orvix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/orvix.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME orvix)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen MIDI input monitor")
# Lines of at most 80 characters, as dpkg shows them.
set(CPACK_PACKAGE_DESCRIPTION
    "Shows every MIDI byte a device sends, the moment it arrives, in four\n"
    "scrolling panes, with the tempo of the clock, lost active sensing and\n"
    "byte rates on a line of its own, and a log of every row for scripts.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "${ORVIX_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
