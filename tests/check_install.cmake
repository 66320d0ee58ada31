# Installs the build tree BUILD into a fresh DESTDIR under OUT and checks
# that it holds exactly the programs and the compressed manual pages.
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
  usr/share/man/man1/oldtocur.1.gz
  usr/share/man/man1/prvtocur.1.gz
  usr/share/man/man1/zemdump.1.gz)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "installed:\n  ${got}\nexpected:\n  ${want}")
endif()
foreach(page oldtocur prvtocur zemdump)
  execute_process(
    COMMAND gzip -dc ${OUT}/usr/share/man/man1/${page}.1.gz
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
  file(READ ${SOURCE}/man/${page}.1 source)
  if(NOT status EQUAL 0 OR NOT text STREQUAL source)
    message(FATAL_ERROR "${page}.1.gz is not the manual page compressed")
  endif()
endforeach()
