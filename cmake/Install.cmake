# What `cmake --install` lays out and what the Debian package holds: the two
# programs, the sample data set, the desktop entries with their icons and
# the manual pages, in the usual places under the prefix (docs/installing.md).
include(GNUInstallDirs)

install(TARGETS quorvane quorvane-config RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The game looks for <XDG data dir>/quorvane/Data (game/app/DataFolder.h).
install(DIRECTORY ${QUORVANE_SAMPLE_DATA}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane/Data)
install(FILES dist/quorvane.desktop dist/quorvane-config.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES dist/quorvane.6 dist/quorvane-config.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(DIRECTORY ${QUORVANE_ICONS}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvane developers <quorvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "3D flying race game for up to four racers")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Quorvane is a 3D flying race game for up to four racers, human or computer,\n"
       "with items, spell attacks, stage enemies, and arcade, challenge, local and\n"
       "online versus modes. It comes with its settings tool, quorvane-config, and\n"
       "a sample data set to play on.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see, added to what it finds: the GL and EGL
# libraries libepoxy opens at run time, Qt's window-system plugins for the
# message boxes and the settings tool, and the Japanese face the game's text asks for.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1, qt6-qpa-plugins, fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
# The sample data set is most of the package: gzip packs it in a second and
# a half where xz takes thirteen (docs/installing.md).
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
