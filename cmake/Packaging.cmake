# The version, the installed files and the Debian package.

# One version, project()'s: --version and the log's header read it from a
# header written into the build tree.
configure_file(${PROJECT_SOURCE_DIR}/platform/version.h.in ${PROJECT_BINARY_DIR}/generated/platform/version.h
  @ONLY)
target_include_directories(tonekey_platform PUBLIC ${PROJECT_BINARY_DIR}/generated)

# Install: the program, its manual page, the README, the licence and the
# example files.
include(GNUInstallDirs)
install(TARGETS tonekey RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (CPack's) also drops the compiler's notes, as
# Debian's own builds do.
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(installed_program "${CMAKE_INSTALL_BINDIR}/tonekey")
else()
  set(installed_program "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tonekey")
endif()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}${installed_program}\" RESULT_VARIABLE objcopy_result)
    if(NOT objcopy_result EQUAL 0)
      message(FATAL_ERROR \"objcopy could not drop the notes of ${installed_program}\")
    endif()
  endif()")
install(CODE "
  set(TONEKEY_MAN_SOURCE \"${PROJECT_SOURCE_DIR}/doc/tonekey.1\")
  set(TONEKEY_MAN_WORK \"${PROJECT_BINARY_DIR}\")
  set(TONEKEY_VERSION \"${PROJECT_VERSION}\")
  set(TONEKEY_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(TONEKEY_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
  set(TONEKEY_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/InstallManPage.cmake\")")
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The package has the licence in its copyright file.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package (cpack -G DEB in the build folder): the libraries it
# links are declared by dpkg-shlibdeps; those it loads at run time, which
# dpkg-shlibdeps cannot see, are recommended (the station runs without
# them, silent), at the versions their symbols files give for the
# functions it takes from them.
set(CPACK_PACKAGE_NAME tonekey)
set(CPACK_PACKAGE_VENDOR "tonekey")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen Morse telegraphy (CW) terminal")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tonekey is a station for Morse telegraphy in a text terminal. It receives
Morse from a receiver interface on a modem status line of a serial port,
or from the receiver's audio, and decodes it on screen; it sends typed
text, buffers and macros by keying DTR, with a sidetone.
.
It keys for a logger through the cwdaemon protocol, logs contacts in ADIF
with the frequency from Hamlib's rigctld, and decodes recordings offline.")
set(CPACK_PACKAGE_CONTACT "tonekey maintainers <maintainers@users.noreply.c-seed-d658e1d6.example>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "libpulse0 (>= 0.99.1), libasound2 (>= 1.0.16), libsndfile1 (>= 1.0.20), pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libhamlib-utils")

# What Debian wants beside the files: its changelog (gzip -9n) and the
# copyright in its machine-readable format, with the licence from LICENSE.
# They go into the package only, not into a plain install.
set(debian_dir ${PROJECT_BINARY_DIR}/debian)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" found "${licence}")
if(NOT found)
  message(FATAL_ERROR "LICENSE names no copyright holder")
endif()
set(TONEKEY_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" start)
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " TONEKEY_LICENSE_TEXT " ${licence}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${debian_dir}/copyright @ONLY)
# The entry's date is SOURCE_DATE_EPOCH's when set, for a reproducible
# package; its names of day and month are English whatever the locale.
string(TIMESTAMP weekday "%w" UTC)
string(TIMESTAMP month "%m" UTC)
string(REGEX REPLACE "^0" "" month "${month}")
set(weekdays Sun Mon Tue Wed Thu Fri Sat)
set(months - Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET weekdays ${weekday} weekday)
list(GET months ${month} month)
string(TIMESTAMP TONEKEY_CHANGELOG_DATE "${weekday}, %d ${month} %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${debian_dir}/changelog.Debian @ONLY)
execute_process(COMMAND gzip -9n -c ${debian_dir}/changelog.Debian OUTPUT_FILE ${debian_dir}/changelog.Debian.gz
  RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the Debian changelog: ${gzip_result}")
endif()
install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides DESTINATION share/lintian/overrides
  RENAME tonekey COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageFolders.cmake)
include(CPack)
