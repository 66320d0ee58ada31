# Run by cpack once it has made the Debian package, before it copies it
# out. The members of the package's ar archive (debian-binary,
# control.tar.gz, data.tar.gz) are files that cpack wrote under the
# builder's umask, and the archive keeps their modes: each member is given
# 0644 here, as dpkg-deb gives it, so that any umask makes the same bytes.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(ZEM_DD dd REQUIRED)
foreach(package ${CPACK_PACKAGE_FILES})
  # An ar header's mode: octal, padded with blanks to its 8 bytes.
  set(mode_file ${package}.member-mode)
  file(WRITE ${mode_file} "100644  ")
  file(READ ${package} magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package}: not an ar archive")
  endif()
  file(SIZE ${package} size)
  set(at 8)
  while(at LESS size)
    # name 16, date 12, owner 6, group 6, mode 8, size 10, "`\n" 2.
    file(READ ${package} header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    string(SUBSTRING "${header}" 58 2 end)
    if(NOT length MATCHES "^[0-9]+$" OR NOT end STREQUAL "`\n")
      message(FATAL_ERROR "${package}: no ar member header at byte ${at}")
    endif()
    math(EXPR mode_at "${at} + 40")
    execute_process(
      COMMAND ${ZEM_DD} of=${package} bs=1 seek=${mode_at} count=8
              conv=notrunc status=none
      INPUT_FILE ${mode_file} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${package}: the mode of the member at byte ${at} "
                          "cannot be written: ${status}")
    endif()
    math(EXPR at "${at} + 60 + ${length} + ${length} % 2")
  endwhile()
  file(REMOVE ${mode_file})
endforeach()
