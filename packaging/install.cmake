# `cmake --install` and `cpack`: the programs, their libraries (the two they link and the
# engine's two they load when needed, all in one folder), the installation files,
# the menu entry, icons, metainfo, the manual page and the scheduled-run examples. The
# folders they go to are set in packaging/layout.cmake.
set(miaolu_programs miaolu)
foreach(t miaolu-cli miaolu-site)
  if(TARGET ${t})
    list(APPEND miaolu_programs ${t})
  endif()
endforeach()
set_target_properties(${miaolu_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${miaolu_lib_from_bin}")
set_target_properties(miaolucore miaolugui miaoluengine miaoluengineview PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${miaolu_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS miaolucore miaolugui miaoluengine miaoluengineview LIBRARY DESTINATION ${MIAOLU_INSTALL_LIBDIR})

# From the source tree, not build/bin: that copy holds what a developer saved.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/install/ DESTINATION ${MIAOLU_INSTALL_DATADIR})

install(FILES ${CMAKE_SOURCE_DIR}/packaging/miaolu.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
string(TIMESTAMP MIAOLU_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/io.github.miaolu.miaolu.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/io.github.miaolu.miaolu.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/io.github.miaolu.miaolu.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The menu icon, drawn by the project's own painter at every theme size.
set(miaolu_hicolor ${CMAKE_BINARY_DIR}/packaging/hicolor)
set(miaolu_icon_files "")
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND miaolu_icon_files ${miaolu_hicolor}/${size}x${size}/apps/miaolu.png)
endforeach()
add_custom_command(OUTPUT ${miaolu_icon_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:iconpainter> --hicolor ${miaolu_hicolor}
  DEPENDS iconpainter COMMENT "Drawing the menu icon" VERBATIM)
add_custom_target(hicolor ALL DEPENDS ${miaolu_icon_files})
install(DIRECTORY ${miaolu_hicolor} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

if(TARGET miaolu-cli)
  set(miaolu_manpage ${CMAKE_BINARY_DIR}/packaging/miaolu-cli.1)
  add_custom_command(OUTPUT ${miaolu_manpage}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:climanpage> $<TARGET_FILE:miaolu-cli> ${miaolu_manpage}
    DEPENDS climanpage miaolu-cli COMMENT "Writing the manual page of miaolu-cli" VERBATIM)
  add_custom_target(manpage ALL DEPENDS ${miaolu_manpage})
  install(FILES ${miaolu_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The service names the program where this install puts it: the prefix is known only then.
install(CODE "
  set(MIAOLU_CLI_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/miaolu-cli\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/miaolu-cli.service.in\"
                 \"${CMAKE_BINARY_DIR}/packaging/miaolu-cli.service\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/packaging/miaolu-cli.service\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/examples\")")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/miaolu-cli.timer DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ./dev package: a .deb whose dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME miaolu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed under DESTDIR, so the service file names /usr/bin, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "Miaolu developers <miaolu@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "applies for free-trial products on a trial website")
set(CPACK_PACKAGE_DESCRIPTION
  "A desktop program (miaolu) and its headless twin (miaolu-cli) that log in to the trial\nwebsite, walk its list pages and apply for the items that pass the user's filters.\nmiaolu-site is a local stand-in of the site for trying it out.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# Found at run time, so no library lookup names them: the SQLite driver (a plugin) and the
# browser engine's helper process, which its library's package does not pull in. The platform
# plugins come with libqt6gui6. Every text of the program is Chinese.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6webenginecore6-bin")
# Qt's own Chinese texts (buttons of message boxes, the file dialog).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
