# The Debian package of the optimised build (scripts/package): the program, its web
# process extension, the launcher, the icons and the licence and data notices. The
# program finds the extension relative to itself, so /usr/bin/tide-well runs exactly as
# build/tide-well does. The package carries no maintainer scripts: installing,
# upgrading and removing it never touch the user's data folder.
# A Debian package installs into /usr, whatever prefix `cmake --install` would use.
set(TIDE_PACKAGE_PREFIX /usr)
set(TIDE_INSTALLED_PROGRAM ${TIDE_PACKAGE_PREFIX}/bin/tide-well)
install(TARGETS tide-well RUNTIME DESTINATION bin)
install(TARGETS tide-web-extension LIBRARY DESTINATION lib/tide-well/web-extensions)

configure_file(${CMAKE_SOURCE_DIR}/data/linux/app.tidemark.TideWell.desktop.in
  ${CMAKE_BINARY_DIR}/package/app.tidemark.TideWell.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/app.tidemark.TideWell.desktop DESTINATION share/applications)

# The otter's face in the sizes menus and docks ask for; the 64 px drawing is the source.
set(TIDE_ICON ${CMAKE_SOURCE_DIR}/web/art/favicon.png)
install(FILES ${TIDE_ICON} DESTINATION share/icons/hicolor/64x64/apps RENAME app.tidemark.TideWell.png)
find_program(TIDE_CONVERT convert)
set(TIDE_ICONS)
if(TIDE_CONVERT)
  foreach(size 16 24 32 48)
    set(icon ${CMAKE_BINARY_DIR}/package/icons/${size}/app.tidemark.TideWell.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package/icons/${size}
      COMMAND ${TIDE_CONVERT} ${TIDE_ICON} -resize ${size}x${size} -strip ${icon}
      DEPENDS ${TIDE_ICON} VERBATIM)
    list(APPEND TIDE_ICONS ${icon})
    install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()
add_custom_target(tide_package_icons DEPENDS ${TIDE_ICONS})

install(FILES ${CMAKE_SOURCE_DIR}/data/linux/copyright DESTINATION share/doc/tide-well)
install(FILES ${CMAKE_SOURCE_DIR}/data/travel/NOTICE.md DESTINATION share/doc/tide-well RENAME NOTICE-travel-data.md)
# Written by scripts/package from the page's installed libraries.
install(FILES ${CMAKE_BINARY_DIR}/package/third-party-licences.txt DESTINATION share/doc/tide-well OPTIONAL)

# Packaging installs only what scripts/package built, not every suite of the tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tide-well)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${TIDE_PACKAGE_PREFIX})
set(CPACK_PACKAGE_CONTACT "TideWell <support@tidemark.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TideMark: a self-care companion for the desktop")
set(CPACK_PACKAGE_DESCRIPTION "A small otter in the tray reminds you to drink water, rest your eyes and move,\nkeeps a gentle diary and prints small receipts of your day. Texts in Simplified Chinese.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/web-extensions)
# The page's font stacks name these families first; the video loops need the decoders.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, fonts-wqy-microhei, gstreamer1.0-libav, gstreamer1.0-plugins-base")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
