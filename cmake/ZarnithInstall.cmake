# What `cmake --install` puts in place, and the Debian package `cpack -G DEB` makes of it.

# Who the package names as its maintainer (also in its changelog): DEBFULLNAME and
# DEBEMAIL as Debian's tools read them, else the source tree's git identity.
if(NOT ZARNITH_MAINTAINER)
  if(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} config user.name WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND ${GIT_EXECUTABLE} config user.email WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(git_name AND git_email)
      set(maintainer "${git_name} <${git_email}>")
    else()
      set(maintainer "Zarnith developers <zarnith@users.noreply.github.com>")
    endif()
  endif()
  set(ZARNITH_MAINTAINER "${maintainer}" CACHE STRING "The package's maintainer, as Name <address>")
endif()

install(TARGETS zarnith zarpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog go compressed, as Debian wants them (gzip -n: no name or
# time inside, so the same pages give the same package).
set(package_dir ${PROJECT_BINARY_DIR}/package)
configure_file(packaging/changelog.in ${package_dir}/changelog @ONLY)
set(compressed)
foreach(source docs/man/zarnith.1 docs/man/zarpack.1 ${package_dir}/changelog)
  get_filename_component(name ${source} NAME)
  get_filename_component(from ${source} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  add_custom_command(OUTPUT ${package_dir}/${name}.gz
    COMMAND gzip -9nc ${from} > ${package_dir}/${name}.gz
    DEPENDS ${from} VERBATIM)
  list(APPEND compressed ${package_dir}/${name}.gz)
endforeach()
add_custom_target(zarnith_compressed_docs ALL DEPENDS ${compressed})
install(FILES ${package_dir}/zarnith.1.gz ${package_dir}/zarpack.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The README with what it links to beside it: its pictures and the configuration page.
install(FILES README.md packaging/copyright ${package_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/configuration.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.png")
# An example zarsetup.cnf naming zarpack where this install puts it.
install(CODE "
  set(ZARPACK \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zarpack\")
  configure_file(\"${PROJECT_SOURCE_DIR}/docs/examples/zarsetup.cnf.in\"
                 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/examples/zarsetup.cnf\" @ONLY)
")

set(CPACK_PACKAGE_NAME zarnith)
set(CPACK_PACKAGE_VENDOR "Zarnith")
set(CPACK_PACKAGE_CONTACT "${ZARNITH_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 80 characters, as the package's control file wants them.
set(CPACK_PACKAGE_DESCRIPTION
  "Zarnith walks a DOS drive (a host folder) and runs a compressor of DOS
executables on every program in it, from an 80x25 code page 437 options
screen with colours and the mouse. zarpack, a packer for DOS MZ programs,
comes with it.")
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
