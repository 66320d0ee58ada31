# Run by cpack once the files are installed in its staging directory and
# before it makes the package: what only the Debian package holds, which a
# plain cmake --install leaves out: the Debian changelog, and programs
# without the compiler's .comment, which Debian's packages do not carry.
# Copied, not installed: cpack's DESTDIR is still set. Each mode is given,
# so that the umask of the builder decides nothing.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
# zem_staged(out path): where cpack staged what was installed at path,
# relative to the prefix or absolute.
function(zem_staged out path)
  set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
  if(NOT IS_ABSOLUTE ${path})
    set(staged ${staged}${CPACK_PACKAGING_INSTALL_PREFIX}/)
  endif()
  set(${out} ${staged}${path} PARENT_SCOPE)
endfunction()

# cmake --install makes directories with the mode it is given, less the
# umask's bits: each is given its mode once more.
file(GLOB_RECURSE directories LIST_DIRECTORIES true
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(directory ${directories})
  if(IS_DIRECTORY ${directory})
    file(CHMOD ${directory} PERMISSIONS ${CPACK_ZEM_DIRECTORY_MODE})
  endif()
endforeach()

zem_staged(doc ${CPACK_ZEM_DOC_DIR})
if(NOT IS_DIRECTORY ${doc})
  message(FATAL_ERROR "no ${CPACK_ZEM_DOC_DIR} in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
file(COPY ${CPACK_ZEM_DEBIAN_CHANGELOG} DESTINATION ${doc}
     FILE_PERMISSIONS ${CPACK_ZEM_FILE_MODE})
foreach(program ${CPACK_ZEM_PROGRAMS})
  zem_staged(staged ${program})
  execute_process(
    COMMAND ${CPACK_ZEM_STRIP} --remove-section=.comment ${staged}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CPACK_ZEM_STRIP} ${staged}: ${status}")
  endif()
endforeach()
