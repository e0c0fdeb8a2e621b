# Read by ctest once every test is known (tests/claims): the room each test
# claims on the tests' tmpfs while it runs, so that what runs side by side
# fits it.  The test command gives the room as VEXO_TMPFS_MIB, with a resource
# spec file of as many "tmpfs" slots; without it (a plain ctest run) nothing
# is claimed.  A test claims its peak measured alone (the "name MiB" lines
# made by scripts/tmpfs-peaks.sh in the tables VEXO_TMPFS_TABLES, a later
# table's line over an earlier's) and a quarter more, at least 8 MiB, and at
# most the whole room, so that it still runs when the room is small.  A test
# without a line (one new since the last measure) claims as much as the
# largest peak of the tables until it is measured: the test files of the build
# (VEXO_TESTS_BUILD) name every test.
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

set(vexo_lines "")
foreach(table IN LISTS VEXO_TMPFS_TABLES)
  if(EXISTS "${table}")
    file(STRINGS "${table}" lines REGEX "^[^ ]+ [0-9]+$")
    list(APPEND vexo_lines ${lines})
  endif()
endforeach()
if(vexo_lines)
  # Each measured test's claim, the later table's line over an earlier's (ctest adds a group
  # for every RESOURCE_GROUPS set, so each test is given its claim once).
  set(vexo_largest 0)
  set(vexo_measured "")
  foreach(line IN LISTS vexo_lines)
    string(REGEX MATCH "^([^ ]+) ([0-9]+)$" m "${line}")
    vexo_tmpfs_claim(${CMAKE_MATCH_2} "vexo_claim_${CMAKE_MATCH_1}")
    list(APPEND vexo_measured "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2 GREATER vexo_largest)
      set(vexo_largest ${CMAKE_MATCH_2})
    endif()
  endforeach()
  vexo_tmpfs_claim(${vexo_largest} vexo_default)
  # Every test of the build, as gtest_discover_tests and add_test wrote them (the build's
  # path taken as it is in the pattern: a checkout path may hold "[", "*" or "?").
  string(REPLACE "[" "[[]" vexo_build_glob "${VEXO_TESTS_BUILD}")
  string(REPLACE "*" "[*]" vexo_build_glob "${vexo_build_glob}")
  string(REPLACE "?" "[?]" vexo_build_glob "${vexo_build_glob}")
  # Without following links (ctest reads this file with no policy set).
  cmake_policy(PUSH)
  cmake_policy(SET CMP0009 NEW)
  file(GLOB_RECURSE vexo_test_files "${vexo_build_glob}/*_tests.cmake" "${vexo_build_glob}/CTestTestfile.cmake")
  cmake_policy(POP)
  set(vexo_tests "")
  foreach(f IN LISTS vexo_test_files)
    file(STRINGS "${f}" vexo_adds REGEX "^add_test\\(\\[=\\[")
    foreach(add IN LISTS vexo_adds)
      if(add MATCHES "^add_test\\(\\[=\\[([^]]+)\\]=\\]")
        list(APPEND vexo_tests "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  list(APPEND vexo_tests ${vexo_measured})
  list(REMOVE_DUPLICATES vexo_tests)
  foreach(t IN LISTS vexo_tests)
    if(DEFINED "vexo_claim_${t}")
      set(claim "${vexo_claim_${t}}")
    else()
      set(claim ${vexo_default})
    endif()
    set_tests_properties("${t}" PROPERTIES RESOURCE_GROUPS "tmpfs:${claim}")
  endforeach()
endif()
