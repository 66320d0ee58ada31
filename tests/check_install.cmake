# Installs the build tree BUILD into a fresh DESTDIR under OUT and checks
# that it holds exactly the programs, the compressed manual pages (with
# their marks for the Windows text gone), the licence and the record of
# changes; what only the Debian package holds is not there.
file(REMOVE_RECURSE ${OUT})
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
file(GLOB_RECURSE got RELATIVE ${OUT} ${OUT}/*)
list(SORT got)
set(want
  usr/bin/oldtocur
  usr/bin/prvtocur
  usr/bin/zemdump
  usr/share/doc/zem-upgrade/changelog.gz
  usr/share/doc/zem-upgrade/copyright
  usr/share/man/man1/oldtocur.1.gz
  usr/share/man/man1/prvtocur.1.gz
  usr/share/man/man1/zemdump.1.gz)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "installed:\n  ${got}\nexpected:\n  ${want}")
endif()
# Each compressed file against its source.
foreach(pair
    "share/man/man1/oldtocur.1.gz=man/oldtocur.1"
    "share/man/man1/prvtocur.1.gz=man/prvtocur.1"
    "share/man/man1/zemdump.1.gz=man/zemdump.1"
    "share/doc/zem-upgrade/changelog.gz=CHANGELOG.md")
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 gz)
  list(GET pair 1 src)
  execute_process(
    COMMAND gzip -dc ${OUT}/usr/${gz}
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
  file(READ ${SOURCE}/${src} source)
  # A page without the lines of the Windows text and the marks of the
  # Linux page's own.
  string(REGEX REPLACE "\n\\.\\\\\"(\\{L|\\}|W [^\n]*)" "" source
         "\n${source}")
  string(SUBSTRING "${source}" 1 -1 source)
  if(NOT status EQUAL 0 OR NOT text STREQUAL source)
    message(FATAL_ERROR "${gz} is not ${src} compressed")
  endif()
endforeach()
# The licence in the package's copyright is the one at the root.
file(READ ${SOURCE}/LICENSE licence)
file(READ ${OUT}/usr/share/doc/zem-upgrade/copyright copyright)
string(REGEX REPLACE "\n *" " " licence "${licence}")
string(REGEX REPLACE "\n *[.]?" " " copyright "${copyright}")
string(REGEX REPLACE "  +" " " licence "${licence}")
string(REGEX REPLACE "  +" " " copyright "${copyright}")
string(FIND "${licence}" "Permission is hereby" at)
string(SUBSTRING "${licence}" ${at} -1 terms)
string(STRIP "${terms}" terms)
string(FIND "${copyright}" "${terms}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the package's copyright does not hold LICENSE's terms")
endif()
