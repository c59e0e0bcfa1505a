# Installs the manual page, run by `cmake --install` and by CPack: the page
# names the folders of the prefix it is installed under (the source names
# those of the Debian package, under /usr, so that it reads well as it
# stands), the footer carries the version, and the page is compressed as
# Debian wants it, with neither name nor time stamp in the gzip header.
# Set by the install rule: TONEKEY_MAN_SOURCE, TONEKEY_MAN_WORK (a folder of
# the build tree), TONEKEY_VERSION, and TONEKEY_BINDIR, TONEKEY_DOCDIR and
# TONEKEY_MANDIR as GNUInstallDirs gave them.

# A folder as the installed program sees it, in roff: a plain hyphen may be
# drawn as a dash, and a long path must not be hyphenated at a line's end.
function(tonekey_installed_dir out dir)
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  string(REGEX REPLACE "/+$" "" dir "${dir}")
  string(REPLACE "-" "\\-" dir "${dir}")
  set(${out} "\\%${dir}" PARENT_SCOPE)
endfunction()

tonekey_installed_dir(bindir "${TONEKEY_BINDIR}")
tonekey_installed_dir(docdir "${TONEKEY_DOCDIR}")

file(READ "${TONEKEY_MAN_SOURCE}" page)
string(REPLACE "/usr/share/doc/tonekey" "${docdir}" page "${page}")
string(REPLACE "/usr/bin/tonekey" "${bindir}/tonekey" page "${page}")
string(REGEX REPLACE "(\n\\.TH TONEKEY 1 [^ \n]+ )tonekey " "\\1\"tonekey ${TONEKEY_VERSION}\" " page "\n${page}")
string(SUBSTRING "${page}" 1 -1 page)

# Concurrent installs from one build tree each write a folder of their own.
string(RANDOM LENGTH 12 work)
set(work "${TONEKEY_MAN_WORK}/man-${work}")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/tonekey.1" "${page}")
execute_process(COMMAND gzip -9n "${work}/tonekey.1" RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  file(REMOVE_RECURSE "${work}")
  message(FATAL_ERROR "gzip could not compress the manual page: ${gzip_result}")
endif()
if(IS_ABSOLUTE "${TONEKEY_MANDIR}")
  set(mandir "${TONEKEY_MANDIR}/man1")
else()
  set(mandir "${CMAKE_INSTALL_PREFIX}/${TONEKEY_MANDIR}/man1")
endif()
file(INSTALL DESTINATION "${mandir}" TYPE FILE FILES "${work}/tonekey.1.gz")
file(REMOVE_RECURSE "${work}")
