# Desktop integration and the Debian package: `cmake --install` puts the launcher,
# its .desktop entry, the hicolor icons and the AppStream metainfo under the prefix;
# `cpack -G DEB` wraps the same tree into a .deb whose dependencies dpkg-shlibdeps
# reads from the executable itself.
include(GNUInstallDirs)

set(EMBERFALLOW_APP_ID online.emberfallow.Launcher)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS emberfallow-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_dir}/${EMBERFALLOW_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The metainfo's release is the project's version.
configure_file(${packaging_dir}/${EMBERFALLOW_APP_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/${EMBERFALLOW_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${EMBERFALLOW_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${packaging_dir}/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

set(CPACK_PACKAGE_NAME emberfallow-launcher)
set(CPACK_PACKAGE_VENDOR "The Emberfallow Launcher developers")
set(CPACK_PACKAGE_CONTACT "The Emberfallow Launcher developers <launcher@emberfallow.online>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Installs, updates and starts Emberfallow Online through Wine")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop launcher for the Windows game Emberfallow Online: it signs in, brings the \
game files up to date with resumable downloads, installs the private Wine runtime that \
the game server publishes and starts the game.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY emberfallow-launcher)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the executable links come from dpkg-shlibdeps; the CA bundle is
# embedded at build time and needs no package. A keyring is only suggested: without
# one the launcher keeps the remembered password in its settings file.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")
set(CPACK_GENERATOR DEB)
include(CPack)
