# What `cmake --install` puts in place, and the Debian package `cpack -G DEB` makes of it.
install(TARGETS zarnith zarpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/man/zarnith.1 docs/man/zarpack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/configuration.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME zarnith)
set(CPACK_PACKAGE_VENDOR "Zarnith")
set(CPACK_PACKAGE_CONTACT "Zarnith developers <zarnith@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "Zarnith walks a DOS drive (a host folder) and runs a compressor of DOS executables on\
 every program in it, from an 80x25 code page 437 options screen with colours and the\
 mouse. zarpack, a packer for DOS MZ programs, comes with it.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY zarnith)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is read off the programs' shared libraries (libc, libstdc++, ncurses, libvterm).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# DOS programs (a DOS compressor, the Execute option) run in DOSBox.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS dosbox)
include(CPack)
