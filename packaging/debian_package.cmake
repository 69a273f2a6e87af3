# The Debian package: the program, qx4470-render, qx4470-report, the desktop entry, the
# icons, the uaccess udev rule, a man page for each program and the package's own
# documents.
# `cpack -G DEB` in a build folder (scripts/package) makes qx4470_<version>_amd64.deb;
# the version is the project's. Dependencies are read from the binaries (dpkg-shlibdeps),
# and the plug-ins Qt loads at run time are named.

set(QX_PACKAGE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QX_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/package)
find_program(QX_GZIP gzip REQUIRED)

# Man pages and the changelog go in compressed, as Debian's policy wants them
# (gzip -9n: no name or time stamp, so the package builds the same each time).
function(qx_gzipped_file template output)
  configure_file(${template} ${QX_PACKAGE_STAGE}/${output} @ONLY)
  add_custom_command(
    OUTPUT ${QX_PACKAGE_STAGE}/${output}.gz
    COMMAND ${QX_GZIP} -9nkf ${QX_PACKAGE_STAGE}/${output}
    DEPENDS ${QX_PACKAGE_STAGE}/${output} ${template})
  set_property(GLOBAL APPEND PROPERTY QX_PACKAGE_FILES ${QX_PACKAGE_STAGE}/${output}.gz)
endfunction()

qx_gzipped_file(${QX_PACKAGE_DIR}/man/qx4470.1 qx4470.1)
qx_gzipped_file(${QX_PACKAGE_DIR}/man/qx4470-render.1 qx4470-render.1)
qx_gzipped_file(${QX_PACKAGE_DIR}/man/qx4470-report.1 qx4470-report.1)
qx_gzipped_file(${QX_PACKAGE_DIR}/debian/changelog changelog)
get_property(QX_PACKAGE_FILES GLOBAL PROPERTY QX_PACKAGE_FILES)
add_custom_target(qx4470_package_files ALL DEPENDS ${QX_PACKAGE_FILES})

install(FILES ${QX_PACKAGE_STAGE}/qx4470.1.gz ${QX_PACKAGE_STAGE}/qx4470-render.1.gz
              ${QX_PACKAGE_STAGE}/qx4470-report.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QX_PACKAGE_STAGE}/changelog.gz ${QX_PACKAGE_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qx4470)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The QX4470 virtual front panel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "virtual front panel of the QX4470 flaw detector")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Shows the screen of a QX4470 ultrasonic flaw detector live as it streams\n"
    "over USB through the QXC2207 interface unit, and sends the instrument's keys\n"
    "from the PC. Runs without hardware on a simulated unit (--demo), records the\n"
    "screen stream into capture files and replays them. Includes qx4470-render,\n"
    "which turns screen dumps and captures into pictures (BMP, PNG), animated GIFs,\n"
    "MP4 videos or numbered PNG frames, qx4470-report, which writes the report of\n"
    "an inspection journal as PDF or HTML, and the udev rule that gives the user\n"
    "at the desktop access to the unit.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QX4470 developers <qx4470@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its SQLite driver as a plug-in when a journal is opened: no binary links it, so
# dpkg-shlibdeps cannot find it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${QX_PACKAGE_DIR}/debian/postinst;${QX_PACKAGE_DIR}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
