# Run at build time for one room (cmake -DROOM=name -DSTAMP=file -P room_includes.cmake
# followed by the room's files): an include by a relative path that leaves the folder
# would pass the include roots by, since the compiler finds it beside the including file.
# It fails the build like any other include against the arrows.
set(bad "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  set(file "${CMAKE_ARGV${i}}")
  if(NOT file MATCHES "\\.(cpp|h)$" OR NOT EXISTS "${file}")
    continue()
  endif()
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    list(APPEND bad "${file}: ${line}")
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " shown)
  message(FATAL_ERROR "room ${ROOM}: an include leaves the room by a relative path; include "
                      "\"room/file.h\" from a room this one depends on (docs/architecture.md):\n  ${shown}")
endif()
file(TOUCH "${STAMP}")
