# The Windows release: a zip that an operator unpacks and runs from a
# command prompt, with the three programs, an operator's guide and the
# manual pages as plain text, every text file with CR LF line ends.
set(ZEM_TEXT_DIR ${CMAKE_BINARY_DIR}/release-text)
set(ZEM_TEXTS)

# zem_crlf_text(out in): out is in with CR LF line ends.
function(zem_crlf_text out in)
  add_custom_command(
    OUTPUT ${ZEM_TEXT_DIR}/${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEM_TEXT_DIR}
    COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${ZEM_TEXT_DIR}/${out} -P
            ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
    DEPENDS ${in} ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
    VERBATIM)
  set(ZEM_TEXTS ${ZEM_TEXTS} ${ZEM_TEXT_DIR}/${out} PARENT_SCOPE)
endfunction()

# The manual pages: the Windows text of each source, as plain text.
find_program(GROFF_PROGRAM groff REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
foreach(page oldtocur prvtocur zemdump)
  string(TOUPPER ${page} upper)
  zem_page(${page}.1 windows ${CMAKE_BINARY_DIR}/man/${page}.1)
  set(plain ${CMAKE_BINARY_DIR}/man/${page}.txt)
  add_custom_command(
    OUTPUT ${plain}
    COMMAND ${GROFF_PROGRAM} -t -M${PROJECT_SOURCE_DIR}/man -mwindows -rHY=0
            -Tascii -P-cbou ${CMAKE_BINARY_DIR}/man/${page}.1 > ${plain}
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1
            ${PROJECT_SOURCE_DIR}/man/windows.tmac
    VERBATIM)
  zem_crlf_text(${upper}.TXT ${plain})
endforeach()
zem_crlf_text(README.txt ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt)
zem_crlf_text(LICENSE.txt ${PROJECT_SOURCE_DIR}/LICENSE)
zem_crlf_text(CHANGELOG.txt ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
add_custom_target(release_texts ALL DEPENDS ${ZEM_TEXTS})

install(TARGETS oldtocur prvtocur zemdump RUNTIME DESTINATION .)
install(FILES ${ZEM_TEXTS} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zem-upgrade)
set(CPACK_PACKAGE_FILE_NAME zem-upgrade-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
