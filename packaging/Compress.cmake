# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack in its staging folder before it packs: compresses the manual pages and the
# change log as Debian keeps them (gzip -9n: no name or time stamp, so builds are repeatable).
file(GLOB_RECURSE pages LIST_DIRECTORIES false
  "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man*/*.[1-9]"
  "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/quorvel/changelog")
if(NOT pages)
  message(FATAL_ERROR "no manual page found under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
