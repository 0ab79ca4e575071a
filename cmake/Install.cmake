# Installed like a Linux tool: the binary, its man page and its bash
# completion; `cpack` makes a Debian package of them whose dependencies are
# worked out from the libraries the binary links against.
include(GNUInstallDirs)

configure_file(${PROJECT_SOURCE_DIR}/doc/orvix.1.in ${PROJECT_BINARY_DIR}/orvix.1 @ONLY)

install(TARGETS orvix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/orvix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/orvix.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME orvix)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen MIDI input monitor")
set(CPACK_PACKAGE_DESCRIPTION
    "Shows every MIDI byte a device sends, the moment it arrives, in four scrolling panes, with the tempo of the clock, lost active sensing and byte rates on a line of its own, and a log of every row for scripts.")
set(CPACK_PACKAGE_CONTACT "orvix maintainers <orvix@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
