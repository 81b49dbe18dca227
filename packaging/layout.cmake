# Where an install puts things, decided before the libraries are defined: the core's
# paths code is told where the installation files lie relative to the programs.
include(GNUInstallDirs)

set(MIAOLU_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/miaolu)
# Private libraries, found through the programs' RPATH only: Debian's place for them is the
# multiarch folder (and ldconfig has no business there).
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(MIAOLU_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/miaolu)
else()
  set(MIAOLU_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/miaolu)
endif()

# Relative paths from the programs' folder, so the prefix can move (a temporary prefix, /opt).
file(RELATIVE_PATH miaolu_lib_from_bin /${CMAKE_INSTALL_BINDIR} /${MIAOLU_INSTALL_LIBDIR})
file(RELATIVE_PATH miaolu_data_from_bin /${CMAKE_INSTALL_BINDIR} /${MIAOLU_INSTALL_DATADIR})
