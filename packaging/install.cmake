# `cmake --install` and `cpack`: the programs, their libraries (the two they link and the
# engine's two they load when needed, all in one folder), the installation files,
# the menu entry, icons, metainfo, the manual pages and the scheduled-run examples. The
# folders they go to are set in packaging/layout.cmake.
#
# Two components, one package each: miaolu (the user's) and testsite, the stand-in site for
# tests and demos, kept out of the user's /usr/bin.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME miaolu)
set(MIAOLU_PACKAGE_MAINTAINER "Miaolu developers <miaolu@users.noreply.github.com>" CACHE STRING
    "Maintainer of the .deb packages and author of their changelog entry: Name <address>")

set(miaolu_programs miaolu)
foreach(t miaolu-cli miaolu-site)
  if(TARGET ${t})
    list(APPEND miaolu_programs ${t})
  endif()
endforeach()
set(miaolu_libraries miaolucore miaolugui miaoluengine miaoluengineview)
set_target_properties(${miaolu_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${miaolu_lib_from_bin}")
set_target_properties(${miaolu_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
list(REMOVE_ITEM miaolu_programs miaolu-site)
install(TARGETS ${miaolu_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${miaolu_libraries} LIBRARY DESTINATION ${MIAOLU_INSTALL_LIBDIR})
if(TARGET miaolu-site)
  install(TARGETS miaolu-site RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT testsite)
endif()

# CPack's strip keeps the compiler's .comment and .note sections; Debian's dh_strip drops them.
function(miaolu_strip_notes component)
  set(paths "")
  foreach(f ${ARGN})
    string(APPEND paths " \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${f}\"")
  endforeach()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note ${paths}
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT ${component})
endfunction()
set(miaolu_elf_files "")
foreach(t ${miaolu_programs})
  list(APPEND miaolu_elf_files ${CMAKE_INSTALL_BINDIR}/${t})
endforeach()
foreach(t ${miaolu_libraries})
  list(APPEND miaolu_elf_files ${MIAOLU_INSTALL_LIBDIR}/lib${t}.so)
endforeach()
miaolu_strip_notes(miaolu ${miaolu_elf_files})
if(TARGET miaolu-site)
  miaolu_strip_notes(testsite ${CMAKE_INSTALL_BINDIR}/miaolu-site)
endif()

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

# A manual page for every program in bin/, compressed as Debian wants (gzip -9n: no name or
# time in the header). The command-line programs' pages are written from their --help.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(miaolu_man ${CMAKE_BINARY_DIR}/packaging/man)
configure_file(${CMAKE_SOURCE_DIR}/packaging/miaolu.1.in ${miaolu_man}/miaolu.1 @ONLY)
set(miaolu_manpages ${miaolu_man}/miaolu.1.gz)
add_custom_command(OUTPUT ${miaolu_man}/miaolu.1.gz
  COMMAND ${GZIP_PROGRAM} -9nkf ${miaolu_man}/miaolu.1
  DEPENDS ${miaolu_man}/miaolu.1 VERBATIM)
function(miaolu_cli_manpage program)
  add_custom_command(OUTPUT ${miaolu_man}/${program}.1 ${miaolu_man}/${program}.1.gz
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:climanpage> ${ARGN} --append ${CMAKE_SOURCE_DIR}/packaging/${program}.1.extra
            $<TARGET_FILE:${program}> ${miaolu_man}/${program}.1
    COMMAND ${GZIP_PROGRAM} -9nkf ${miaolu_man}/${program}.1
    DEPENDS climanpage ${program} ${CMAKE_SOURCE_DIR}/packaging/${program}.1.extra
    COMMENT "Writing the manual page of ${program}" VERBATIM)
  set(miaolu_manpages ${miaolu_manpages} ${miaolu_man}/${program}.1.gz PARENT_SCOPE)
endfunction()
if(TARGET miaolu-cli)
  miaolu_cli_manpage(miaolu-cli)
endif()
if(TARGET miaolu-site)
  # The stand-in has no --version: it is built with the programs, so theirs is its version.
  miaolu_cli_manpage(miaolu-site --version-text "miaolu-site ${PROJECT_VERSION}")
endif()
add_custom_target(manpage ALL DEPENDS ${miaolu_manpages})
foreach(page ${miaolu_manpages})
  if(page MATCHES "/miaolu-site\\.1\\.gz$")
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT testsite)
  else()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# Each package's copyright and changelog (gzip -9n) in its own documentation folder.
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
string(TIMESTAMP MIAOLU_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
set(miaolu_package_docs ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${miaolu_package_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${miaolu_package_docs} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/miaolu-testsite COMPONENT testsite)
# Lintian's word on what it would flag in the package by design, each with its reason.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME miaolu)

# The service names the program where this install puts it: the prefix is known only then.
install(CODE "
  set(MIAOLU_CLI_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/miaolu-cli\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/miaolu-cli.service.in\"
                 \"${CMAKE_BINARY_DIR}/packaging/miaolu-cli.service\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/packaging/miaolu-cli.service\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/examples\")")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/miaolu-cli.timer DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ./dev package: two .debs whose library dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME miaolu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed under DESTDIR, so the service file names /usr/bin, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "${MIAOLU_PACKAGE_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL miaolu testsite)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# Found at run time, so no library lookup names them: the SQLite driver (a plugin), the
# browser engine's helper process, which its library's package does not pull in, and
# libsecret, which QtKeychain loads to reach the Secret Service. The platform plugins come
# with libqt6gui6. Every text of the program is Chinese.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6webenginecore6-bin, libsecret-1-0")
# Qt's own Chinese texts (buttons of message boxes, the file dialog).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n")
# The first line is the synopsis; Debian wants the others within 80 columns.
set(CPACK_DEBIAN_MIAOLU_PACKAGE_NAME miaolu)
set(CPACK_DEBIAN_MIAOLU_DESCRIPTION "applies for free-trial products on a trial website
A desktop program (miaolu) and its headless twin (miaolu-cli) that log in to
the trial website, walk its list pages and apply for the items that pass the
user's filters. The stand-in site for trying them out is in miaolu-testsite.")
set(CPACK_DEBIAN_TESTSITE_PACKAGE_NAME miaolu-testsite)
set(CPACK_DEBIAN_TESTSITE_DESCRIPTION "local stand-in of the trial website, for tests and demos
miaolu-site serves a made-up catalogue in the trial website's pages on a
loopback address, with faults to order, so that miaolu and miaolu-cli can be
tried and tested without the real site.")
# It runs on the user package's private core library, of this very build.
set(CPACK_DEBIAN_TESTSITE_PACKAGE_DEPENDS "miaolu (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TESTSITE_PACKAGE_RECOMMENDS "")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
