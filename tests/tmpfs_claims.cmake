# Read by ctest once every test is known (tests/claims): the room each test
# claims on the tests' tmpfs while it runs, so that what runs side by side
# fits it.  The test command gives the room as VEXO_TMPFS_MIB, with a resource
# spec file of as many "tmpfs" slots; without it (a plain ctest run) nothing
# is claimed.  A test claims its peak measured alone (VEXO_TMPFS_TABLE,
# "name MiB" lines made by scripts/tmpfs-peaks.sh) and a quarter more, at
# least 8 MiB, and at most the whole room, so that it still runs when the room
# is small.  A test without a line (a new one) claims nothing until measured.
if(NOT "$ENV{VEXO_TMPFS_MIB}" MATCHES "^[0-9]+$")
  return()
endif()
set(vexo_room $ENV{VEXO_TMPFS_MIB})
function(vexo_tmpfs_claim mib out)
  math(EXPR claim "${mib} + ${mib} / 4")
  if(claim LESS 8)
    set(claim 8)
  endif()
  if(claim GREATER vexo_room)
    set(claim ${vexo_room})
  endif()
  set(${out} ${claim} PARENT_SCOPE)
endfunction()

if(EXISTS "${VEXO_TMPFS_TABLE}")
  file(STRINGS "${VEXO_TMPFS_TABLE}" vexo_lines REGEX "^[^ ]+ [0-9]+$")
  foreach(line IN LISTS vexo_lines)
    string(REGEX MATCH "^([^ ]+) ([0-9]+)$" m "${line}")
    vexo_tmpfs_claim(${CMAKE_MATCH_2} claim)
    set_tests_properties("${CMAKE_MATCH_1}" PROPERTIES RESOURCE_GROUPS "tmpfs:${claim}")
  endforeach()
endif()
