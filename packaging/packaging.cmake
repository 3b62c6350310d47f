# SPDX-License-Identifier: GPL-2.0-or-later
# What a packager needs beyond the programs and their menu entry: the manual pages, the
# AppStream data, the copyright file, and the Debian package built from all of it by
# `cpack -G DEB` (scripts/package.sh). The version is the project's, from project() above.
include(GNUInstallDirs)

# Manual pages are installed compressed, as Debian's policy asks.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(tessaline_man_pages tessaline-convert.1)
if(TARGET tessaline)
  list(APPEND tessaline_man_pages tessaline.1)
endif()
set(tessaline_man_outputs)
foreach(page ${tessaline_man_pages})
  set(source ${CMAKE_SOURCE_DIR}/docs/man/${page})
  set(output ${CMAKE_BINARY_DIR}/man/${page}.gz)
  # -n keeps the name and time out of the file, so the package's bytes depend only on the page.
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "\"$1\" -9nc \"$2\" > \"$3\"" sh ${GZIP_PROGRAM} ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND tessaline_man_outputs ${output})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${tessaline_man_outputs})
install(FILES ${tessaline_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET tessaline)
  install(FILES ${CMAKE_SOURCE_DIR}/res/org.example.Tessaline.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessaline)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaline)
set(CPACK_PACKAGE_VENDOR "The Tessaline developers")
set(CPACK_PACKAGE_CONTACT "The Tessaline developers <tessaline@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tessaline.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn a list of pictures and videos into one animation")
# Lines kept under 80 columns, as Debian's tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Tessaline turns an ordered list of pictures (BMP, GIF, JPEG, PNG, ICO, TIFF,\n"
  "TGA, PCX, WBMP, WMF, EMF) and video frames (AVI, MPG, MOV) into one output: an\n"
  "AVI, MP4 or WebM movie, an animated GIF, WebP or PNG, an SWF animation, or a\n"
  "folder of JPEG, TGA, BMP, PNG or 256-colour icon pictures, every frame resized\n"
  "to the width and height chosen.\n"
  "It comes as a desktop program, tessaline, and a command line,\n"
  "tessaline-convert.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tessaline_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link are found in the binaries by dpkg-shlibdeps. What it cannot
# see is what is loaded by name at run time: Qt's platform plugins (no window opens without
# them) and the fonts libwmf draws metafile text with. xdg-open opens a finished output.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET tessaline)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-urw-base35")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-urw-base35")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
