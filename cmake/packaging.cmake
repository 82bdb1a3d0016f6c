# Desktop integration and the Debian package: `cmake --install` puts the launcher,
# its .desktop entry, the hicolor icons, the AppStream metainfo, the manual page, the
# changelog and the copyright file under the prefix; `cpack -G DEB` wraps the same tree
# into a .deb whose dependencies dpkg-shlibdeps reads from the executable itself.
include(GNUInstallDirs)

set(EMBERFALLOW_APP_ID online.emberfallow.Launcher)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/emberfallow-launcher)

# A game's program goes to games/, beside its manual page in section 6: the place
# Debian gives games, and the one that makes the package's section "games" true.
install(TARGETS emberfallow-launcher RUNTIME DESTINATION games)

# The manual page and the changelog are installed compressed as Debian wants them:
# gzip -9 without name or time stamp (-n), so that two builds give the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed_dir ${PROJECT_BINARY_DIR}/packaging/compressed)
set(manual_page_gz ${compressed_dir}/emberfallow-launcher.6.gz)
set(changelog_gz ${compressed_dir}/changelog.gz)
add_custom_command(
  OUTPUT ${manual_page_gz} ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed_dir}
  COMMAND ${GZIP_PROGRAM} -9nc ${packaging_dir}/emberfallow-launcher.6 > ${manual_page_gz}
  COMMAND ${GZIP_PROGRAM} -9nc ${packaging_dir}/debian/changelog > ${changelog_gz}
  DEPENDS ${packaging_dir}/emberfallow-launcher.6 ${packaging_dir}/debian/changelog
  VERBATIM)
add_custom_target(packaging_documents ALL DEPENDS ${manual_page_gz} ${changelog_gz})
add_dependencies(emberfallow-launcher packaging_documents)
install(FILES ${manual_page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${changelog_gz} ${packaging_dir}/debian/copyright DESTINATION ${doc_dir})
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
# One line of the control file each (CPack indents them); Debian wants them shorter
# than 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop launcher for the Windows game Emberfallow Online: it signs in,
brings the game files up to date with resumable downloads, installs the
private Wine runtime that the game server publishes and starts the game.")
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
# SDL loads OpenGL at run time, so dpkg-shlibdeps does not see it: libGL (GLX) for X11
# and libEGL for Wayland, each of which brings Mesa's drivers. CPack adds these to
# what dpkg-shlibdeps found.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1")
set(CPACK_GENERATOR DEB)
include(CPack)
