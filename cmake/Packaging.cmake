# What `cmake --install` puts under the prefix, and the packages CPack makes of it:
#   Linux:   bin/updatefw, its manual page, its bash completion and the docs (with an
#            example udev rule); `cpack -G DEB` makes updatefw_VERSION_ARCH.deb
#   Windows: UpdateFw.exe, updatefw.exe, README.txt (CRLF), licences\ and SHA256SUMS in
#            one folder; `cpack -G ZIP` makes updatefw-VERSION-win32.zip
# Nothing of the tests, tools or benchmarks is installed.
set(UPDATEFW_MAINTAINER "UpdateFw maintainers <maintainers@users.noreply.c-seed-78526d3b.example>"
    CACHE STRING "The packages' maintainer: Name <address>")
set(UPDATEFW_SUMMARY "inspect, plan, convert and flash Intel HEX firmware of storage devices")

if(WIN32)
  set(package_dir ${CMAKE_BINARY_DIR}/package)
  install(TARGETS UpdateFw updatefw RUNTIME DESTINATION .)
  # Windows line ends, as Notepad of every version shows them.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README.windows.txt.in ${package_dir}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${package_dir}/README.txt DESTINATION .)
  # The licences of what is compiled in: the two header-only libraries, and the MinGW-w64
  # runtime and GCC's runtime libraries that the static link puts into both programs.
  set(licences
      "CLI11.txt=/usr/share/doc/libcli11-dev/copyright"
      "nlohmann-json.txt=/usr/share/doc/nlohmann-json3-dev/copyright"
      "mingw-w64-runtime.txt=/usr/share/doc/mingw-w64-common/copyright"
      "gcc-runtime.txt=/usr/share/doc/gcc-mingw-w64-base/copyright")
  foreach(licence ${licences})
    string(REPLACE "=" ";" licence ${licence})
    list(GET licence 0 name)
    list(GET licence 1 source)
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${source} is missing: scripts/install-deps.sh installs its package")
    endif()
    file(READ ${source} text)
    file(CONFIGURE OUTPUT ${package_dir}/licences/${name} CONTENT "${text}" NEWLINE_STYLE CRLF)
    install(FILES ${package_dir}/licences/${name} DESTINATION licences)
  endforeach()
  # Last: the SHA-256 of every file installed before it (those this install wrote, not
  # whatever else the folder holds), written where they were installed.
  install(CODE "
    set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(files \"\")
    foreach(path \${CMAKE_INSTALL_MANIFEST_FILES})
      # the manifest names the files under the prefix, with or without DESTDIR
      string(FIND \"\${path}\" \"\${folder}/\" at)
      if(at EQUAL 0)
        file(RELATIVE_PATH file \"\${folder}\" \"\${path}\")
      else()
        file(RELATIVE_PATH file \"\${CMAKE_INSTALL_PREFIX}\" \"\${path}\")
      endif()
      list(APPEND files \"\${file}\")
    endforeach()
    list(REMOVE_ITEM files SHA256SUMS)
    list(SORT files)
    set(sums \"\")
    foreach(file \${files})
      file(SHA256 \"\${folder}/\${file}\" sum)
      string(APPEND sums \"\${sum}  \${file}\\n\")
    endforeach()
    file(WRITE \"\${folder}/SHA256SUMS\" \"\${sums}\")
    message(STATUS \"Installing: \${folder}/SHA256SUMS\")")

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME updatefw-${UPDATEFW_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(GNUInstallDirs)
  install(TARGETS updatefw RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/updatefw)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${doc_dir})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-updatefw.rules DESTINATION ${doc_dir}/examples)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/updatefw.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME updatefw)

  # The changelog Debian's policy asks of a package made from its own upstream.
  find_program(GZIP_EXECUTABLE gzip REQUIRED)
  string(TIMESTAMP UPDATEFW_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
    COMMAND ${GZIP_EXECUTABLE} -9nf -k ${CMAKE_BINARY_DIR}/package/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/package/changelog VERBATIM)

  # The manual page: help2man on the program just built, reading its --help (and each
  # command's), so the page says what the program does; the include file adds what
  # --help cannot (files, examples of use).
  find_program(HELP2MAN_EXECUTABLE help2man)
  set(man_outputs ${CMAKE_BINARY_DIR}/package/changelog.gz)
  # Not in the sanitizer builds: nothing is packaged from them, and their program would
  # run under the sanitizer to print its help.
  if(UPDATEFW_SANITIZE OR UPDATEFW_TSAN)
  elseif(HELP2MAN_EXECUTABLE)
    set(page ${CMAKE_BINARY_DIR}/package/updatefw.1)
    # help2man runs what it is given with --help and --version: this names the program.
    set(help ${CMAKE_BINARY_DIR}/package/help2man/updatefw)  # named as the page's program
    file(GENERATE OUTPUT ${help}
         CONTENT "#!/bin/sh\nexec sh '${PROJECT_SOURCE_DIR}/packaging/help-all.sh' '$<TARGET_FILE:updatefw>' \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${HELP2MAN_EXECUTABLE} --no-info --version-string=${UPDATEFW_VERSION}
              --include=${PROJECT_SOURCE_DIR}/packaging/updatefw.h2m --output=${page} ${help}
      COMMAND ${GZIP_EXECUTABLE} -9nf -k ${page}
      DEPENDS updatefw ${help} ${PROJECT_SOURCE_DIR}/packaging/updatefw.h2m
              ${PROJECT_SOURCE_DIR}/packaging/help-all.sh
      COMMENT "Making the manual page updatefw(1) with help2man" VERBATIM)
    list(APPEND man_outputs ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(WARNING "help2man not found: no manual page (scripts/install-deps.sh installs it)")
  endif()
  add_custom_target(updatefw_package_files ALL DEPENDS ${man_outputs})
  install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION ${doc_dir})

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_NAME updatefw)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${UPDATEFW_VERSION})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the extended description.
  set(CPACK_PACKAGE_DESCRIPTION "updatefw reads Intel HEX firmware files, shows their bank map and
digests, lists the commands an update would send and converts files to
the form the loader takes. It lists storage devices with their INQUIRY
answers and flashes them over SG_IO, checking the device's kind and
identity before anything is sent. A simulated machine (--simulate) lets
scripts try every command safely.")
endif()

set(CPACK_PACKAGE_NAME updatefw)
set(CPACK_PACKAGE_VENDOR "UpdateFw developers")
set(CPACK_PACKAGE_VERSION ${UPDATEFW_VERSION})
set(CPACK_PACKAGE_CONTACT "${UPDATEFW_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${UPDATEFW_SUMMARY}")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 1)
include(CPack)
