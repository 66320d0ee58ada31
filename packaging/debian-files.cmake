# Run by cpack once the files are installed in its staging directory and
# before it makes the package: the Debian package's own files, which a
# plain cmake --install leaves out (the Debian changelog, lintian's
# override). Copied, not installed: cpack's DESTDIR is still set.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT IS_DIRECTORY ${root}/${CPACK_ZEM_DOC_DIR})
  message(FATAL_ERROR "no ${CPACK_ZEM_DOC_DIR} in ${root}")
endif()
file(COPY_FILE ${CPACK_ZEM_DEBIAN_CHANGELOG}
     ${root}/${CPACK_ZEM_DOC_DIR}/changelog.Debian.gz ONLY_IF_DIFFERENT)
file(MAKE_DIRECTORY ${root}/${CPACK_ZEM_DATA_DIR}/lintian/overrides)
file(COPY_FILE ${CPACK_ZEM_LINTIAN_OVERRIDES}
     ${root}/${CPACK_ZEM_DATA_DIR}/lintian/overrides/zem-upgrade
     ONLY_IF_DIFFERENT)
