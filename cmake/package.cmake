# The Debian package: `cpack -G DEB` in the build folder makes tarnwick_VERSION_ARCH.deb
# with the program and its tools on the path, the pack and its readme in the share
# folder, a desktop entry, the icon twkicon draws, the manual pages (the program's and
# each tool's) and the package's copyright and changelog. Files install under /usr; the program finds its pack there
# (the share folder it was built for, or share/tarnwick beside its own folder).
include(GNUInstallDirs)

install(TARGETS twkpack twksheet twkwav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tarnwick.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TWK_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

# The manual pages and the changelog go in compressed, without a name or a time in the
# gzip header, so that equal sources give an equal package.
set(TWK_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(TWK_GZIPPED "")
foreach(file tarnwick.6 twkpack.1 twksheet.1 twkwav.1 changelog)
  set(out ${TWK_PACKAGING_OUT}/${file}.gz)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TWK_PACKAGING_OUT}
    COMMAND sh -c "gzip -9nc '${PROJECT_SOURCE_DIR}/packaging/${file}' > '${out}'"
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${file}
    COMMENT "Compressing ${file}"
    VERBATIM)
  list(APPEND TWK_GZIPPED ${out})
endforeach()
add_custom_target(twk_packaging ALL DEPENDS ${TWK_GZIPPED})
install(FILES ${TWK_PACKAGING_OUT}/tarnwick.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${TWK_PACKAGING_OUT}/twkpack.1.gz ${TWK_PACKAGING_OUT}/twksheet.1.gz
              ${TWK_PACKAGING_OUT}/twkwav.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${TWK_PACKAGING_OUT}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarnwick)

set(TWK_PACKAGE_MAINTAINER
    "Tarnwick maintainers <maintainers@users.noreply.c-seed-31353381.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TWK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TWK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time software-rendered audiovisual show")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnwick plays a fixed sequence of software-rendered effects in step with\n"
    "tracker music, in a window or full screen, and records itself frame-exact\n"
    "to PNG frames or video. Every picture, object and tune comes from one pack\n"
    "file made by the project's own content generator.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
