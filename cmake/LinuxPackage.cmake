# The Linux installation and the Debian package: the program, langton-sim, the rule file, the menu entry,
# the metadata, the icons and the manual page (data/ holds their sources). On Linux only: the Windows
# packages are made above (cmake/WindowsPackage.cmake), and the site folder is the whole of the web build's
# output.
# Installation: the rule file goes to the program's data folder, and the menu entry starts the
# program there, because the program reads langton.txt from its working directory only.
# The AppStream component ID: reverse-DNS, as software centres expect. The menu entry keeps its
# short name, langton.desktop, which the metadata names as its launchable.
set(LANGTON_APP_ID io.github.langtonsloops.langton)
set(LANGTON_MAINTAINER "Langton's loops developers <langton@packager.example>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")
set(LANGTON_SCREENSHOT_URL "https://langtonsloops.example/docs/colony.png"
    CACHE STRING "Where software centres fetch the screenshot (docs/colony.png) from")
configure_file(data/langton.desktop.in ${CMAKE_BINARY_DIR}/langton.desktop @ONLY)
configure_file(data/langton.metainfo.xml.in ${CMAKE_BINARY_DIR}/${LANGTON_APP_ID}.metainfo.xml @ONLY)
# The executable loads its display module from beside itself, as /proc/self/exe names it: both live in
# the package's own library folder, and bin/ holds a relative link to the executable. The module needs
# no execute bit.
set(LANGTON_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/langton)
install(TARGETS langton RUNTIME DESTINATION ${LANGTON_PROGRAM_DIR})
install(TARGETS langton_display LIBRARY DESTINATION ${LANGTON_PROGRAM_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(RELATIVE_PATH LANGTON_PROGRAM_LINK ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/langton/langton)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin-link)
file(CREATE_LINK ${LANGTON_PROGRAM_LINK} ${CMAKE_BINARY_DIR}/bin-link/langton SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/bin-link/langton DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET langton-sim)
  install(TARGETS langton-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES data/langton.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/langton)
install(FILES ${CMAKE_BINARY_DIR}/langton.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/${LANGTON_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The icon, drawn from the seed loop by data/icons/make_icons.py.
foreach(iconSize IN ITEMS 16 22 24 32 48 64 128 256)
  install(FILES data/icons/langton-${iconSize}.png RENAME langton.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${iconSize}x${iconSize}/apps)
endforeach()
install(FILES data/icons/langton.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The copyright file and the changelog that a Debian package carries, the changelog compressed as
# Debian wants it (gzip -n leaves out the name and time, so that builds are reproducible).
configure_file(data/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
                   COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/changelog
                   DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
add_custom_target(langton-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES data/debian/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_subdirectory(man)

set(CPACK_PACKAGE_NAME langton)
set(CPACK_PACKAGE_VENDOR "Langton's loops developers")
set(CPACK_PACKAGE_CONTACT "${LANGTON_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LANGTON_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Runs Langton's loops, the eight-state self-reproducing cellular automaton, and\n"
       "shows it live in a window, one generation per display refresh. The menu entry\n"
       "starts it in its data folder, where it reads the rule table. langton-sim runs\n"
       "the same automaton without a window and writes out a generation as text or as\n"
       "a PNG picture.")
set(CPACK_STRIP_FILES ON)
# The menu entry names the data folder by its full path, so the package installs where the build was configured for
# (configure with -DCMAKE_INSTALL_PREFIX=/usr for a package).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # dependencies from the binaries: SDL2, the C++ runtime
# SDL draws the window's frame through libdecor where the compositor draws none (GNOME), and Debian has its
# drawing plugin only as a recommendation; without one the window has no title bar and no close box.
# The dependencies from the binaries are added to these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libdecor-0-plugin-1-cairo | libdecor-0-plugin-1")
include(CPack)
