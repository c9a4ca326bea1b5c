# What `cmake --install` lays out and what the Debian packages hold: the two
# programs, the sample data set, the desktop entries with their icons, the
# software centre's metainfo and the manual pages, in the usual places under
# the prefix (docs/installing.md). Two components: `game` (the programs and
# what describes them) and `data` (the sample data set, the same on every
# architecture), which the packages split.
include(GNUInstallDirs)

# QUORVANE_APPSTREAM_ID, the metainfo's id, is set with the options at the top.
set(QUORVANE_GALLERY_URL "" CACHE STRING
    "Where the gallery's PNG pictures are published (https://...); empty: no screenshots in the metainfo")
# The Debian packages' maintainer, "Name <address>": from the packager's
# usual variables unless given here or as `cpack -D CPACK_DEBIAN_PACKAGE_MAINTAINER=...`.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(_maintainer "")
endif()
set(QUORVANE_MAINTAINER "${_maintainer}" CACHE STRING "The Debian packages' maintainer, Name <address>")

install(TARGETS quorvane quorvane-config RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game)
# The game looks for <XDG data dir>/quorvane/Data (game/app/DataFolder.h).
install(DIRECTORY ${QUORVANE_SAMPLE_DATA}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane/Data COMPONENT data)
install(FILES dist/quorvane.desktop dist/quorvane-config.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT game)
install(FILES dist/quorvane.6 dist/quorvane-config.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT game)
install(DIRECTORY ${QUORVANE_ICONS}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT game)

# The gallery's scenes a software centre shows, title first.
set(QUORVANE_METAINFO_SCREENSHOTS "")
if(QUORVANE_GALLERY_URL)
  string(REGEX REPLACE "/+$" "" _gallery "${QUORVANE_GALLERY_URL}")
  string(APPEND QUORVANE_METAINFO_SCREENSHOTS "  <screenshots>\n")
  foreach(_shot "title|The title menu" "race|A race over the first stage" "versus_setup|Setting up a versus race"
                "result|The result of a race")
    string(REPLACE "|" ";" _shot "${_shot}")
    list(GET _shot 0 _file)
    list(GET _shot 1 _caption)
    if(_file STREQUAL "title")
      string(APPEND QUORVANE_METAINFO_SCREENSHOTS "    <screenshot type=\"default\">\n")
    else()
      string(APPEND QUORVANE_METAINFO_SCREENSHOTS "    <screenshot>\n")
    endif()
    string(APPEND QUORVANE_METAINFO_SCREENSHOTS "      <caption>${_caption}</caption>\n"
           "      <image>${_gallery}/${_file}.png</image>\n    </screenshot>\n")
  endforeach()
  string(APPEND QUORVANE_METAINFO_SCREENSHOTS "  </screenshots>\n")
endif()
set(QUORVANE_METAINFO ${PROJECT_BINARY_DIR}/dist/${QUORVANE_APPSTREAM_ID}.metainfo.xml)
configure_file(dist/quorvane.metainfo.xml.in ${QUORVANE_METAINFO} @ONLY)
install(FILES ${QUORVANE_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT game)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVANE_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game data)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME quorvane)
string(CONCAT CPACK_DEBIAN_GAME_DESCRIPTION
       "3D flying race game for up to four racers\n"
       "Quorvane is a 3D flying race game for up to four racers, human or computer,\n"
       "with items, spell attacks, stage enemies, and arcade, challenge, local and\n"
       "online versus modes. It comes with its settings tool, quorvane-config.")
set(CPACK_DEBIAN_GAME_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see, added to what it finds: the data set, the
# GL and EGL libraries libepoxy opens at run time, Qt's window-system plugins
# for the message boxes and the settings tool, and the Japanese face the
# game's text asks for.
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS
    "quorvane-data (= ${PROJECT_VERSION}), libgl1, libegl1, qt6-qpa-plugins, fonts-ipafont-gothic")
set(CPACK_DEBIAN_GAME_PACKAGE_RECOMMENDS "libgl1-mesa-dri")

set(CPACK_DEBIAN_DATA_PACKAGE_NAME quorvane-data)
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
string(CONCAT CPACK_DEBIAN_DATA_DESCRIPTION
       "sample data set for the Quorvane flying race game\n"
       "The pictures, models, effects, stage maps, sounds and opening film of the\n"
       "sample data set that the quorvane game plays on when the player has no\n"
       "copy of the original data.")
set(CPACK_DEBIAN_DATA_PACKAGE_SHLIBDEPS OFF)

# The sample data set is most of the packages: gzip packs it in a second and
# a half where xz takes thirteen (docs/installing.md).
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debian's own layout on top of the install rules: the programs in
# /usr/games, compressed manual pages, each package's copyright and changelog.
set(CPACK_QUORVANE_DIST ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianLayout.cmake)
include(CPack)
