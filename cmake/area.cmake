# The system headers the tests include, GoogleTest first, compiled once per
# test binary instead of once per unit: parsing them is most of a test unit's
# compile time.  They are taken in before a unit's own includes; no unit
# defines anything before its includes that would change them.  (Code built
# with optimisation, the libraries and the test tools, does without: GCC 12
# then reports its own false -Warray-bounds inside std::string's operator+,
# which it keeps quiet when the headers are read as text.)
option(VEXO_PCH "Precompile the system headers of the tests" ON)
set(VEXO_PCH_TEST_HEADERS <gtest/gtest.h> <errno.h> <fcntl.h> <stdio.h> <stdlib.h> <string.h>
  <sys/stat.h> <unistd.h> <algorithm> <chrono> <fstream> <functional> <map> <memory> <optional>
  <sstream> <string> <string_view> <utility> <vector>)
# A precompiled header is only taken in as the first thing a unit reads, so a
# test target's also holds the paths of the built files (see vexo_built_paths),
# which the others take in by -include.
function(vexo_test_pch target)
  if(NOT VEXO_PCH)
    return()
  endif()
  set_target_properties(${target} PROPERTIES VEXO_PCH_BUILT_PATHS ON)
  foreach(h IN LISTS VEXO_PCH_TEST_HEADERS ITEMS <vexo_built_paths.h>)
    target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
endfunction()

# Most units of the libraries are one function of a few lines, and reading the
# system and C++ headers is most of what compiling one costs.  So the units of a
# folder are compiled VEXO_BATCH at a time, one compiler run reading them one
# after the other (CMake's unity build).  What a unit declares at file scope is
# then seen by the units after it in its batch: scripts/check_batches.py (the
# test SourceCheck.UnitsShareNoFileScopeName) keeps the names a unit keeps to
# itself apart from its folder's other units, and makes a unit undefine its
# macros.  A unit with a file-scope using-directive, or a line that begins with
# "// batch-alone: " and says why, is compiled on its own (the check reads it
# by the same patterns), and so is a C unit.  Each unit gets
# VEXO_UNIT_ID, a name of its file, for its kUnit (vlibc/impl/unit.h).
option(VEXO_UNITY "Compile the libraries' units in batches of a folder's units" ON)
set(VEXO_BATCH 16 CACHE STRING "Units of a folder compiled in one compiler run")
function(vexo_unit_batches target)
  if(NOT VEXO_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP
    UNITY_BUILD_UNIQUE_ID VEXO_UNIT_ID)
  foreach(src IN LISTS ARGN)
    file(STRINGS ${src} directives REGEX "^(using namespace |// batch-alone: )")
    list(FILTER directives EXCLUDE REGEX "^using namespace .*literals")
    if(directives OR src MATCHES "\\.c$")
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    get_filename_component(folder ${src} DIRECTORY)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER "${folder}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR batch "${count_${key}} / ${VEXO_BATCH}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties(${src} PROPERTIES UNITY_GROUP "${key}_${batch}")
  endforeach()
endfunction()

# The files of a folder whose names match a glob pattern (GLOB_RECURSE when
# recurse is RECURSE), wherever the tree lies: a "[", "*" or "?" of the
# folder's own path (a checkout path may hold them) matches itself, not as a
# pattern.
function(vexo_glob out recurse dir)
  string(REPLACE "[" "[[]" dir "${dir}")
  string(REPLACE "*" "[*]" dir "${dir}")
  string(REPLACE "?" "[?]" dir "${dir}")
  set(patterns "")
  foreach(p IN LISTS ARGN)
    list(APPEND patterns "${dir}/${p}")
  endforeach()
  if(recurse STREQUAL "RECURSE")
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${patterns})
  else()
    file(GLOB files CONFIGURE_DEPENDS ${patterns})
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# A text (a path of the tree) as the body of a C string literal: a "?" pair of a
# checkout path would otherwise read as a trigraph.
function(vexo_c_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "?" "\\?" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One static library per area: every .cpp below the area's folder, except its
# tests/ and include/ folders (and those the regex exclude matches, read
# against the path below the area's folder with a "/" before it), is part of
# it.  An area without sources yet is an interface library that only carries
# its include folder.  The library and its public headers are installed for
# the maker's other programs that link them (Debian's layout).
function(vexo_area_library name dir)
  vexo_glob(found RECURSE ${dir} *.cpp *.c)
  set(srcs "")
  foreach(src IN LISTS found)
    file(RELATIVE_PATH rel ${dir} ${src})
    if("/${rel}" MATCHES "/(tests|include)/" OR (ARGN AND "/${rel}" MATCHES "${ARGN}"))
      continue()
    endif()
    list(APPEND srcs ${src})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${dir}/include PRIVATE ${dir}/src)
    vexo_unit_batches(${name} ${srcs})
    set(vis PUBLIC)
    install(TARGETS ${name} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${dir}/include)
    set(vis INTERFACE)
  endif()
  if(IS_DIRECTORY ${dir}/include)
    install(DIRECTORY ${dir}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
  endif()
  set(${name}_VIS ${vis} PARENT_SCOPE)
endfunction()

# The tests of an area: every *_test.cpp in its tests/ folder, in one binary.
function(vexo_area_tests name dir)
  if(NOT VEXO_TESTS)
    return()
  endif()
  vexo_glob(tsrcs ONE ${dir}/tests *_test.cpp)
  if(NOT tsrcs)
    return()
  endif()
  add_executable(${name}_tests ${tsrcs})
  target_link_libraries(${name}_tests PRIVATE ${ARGN} vexo_testsandbox GTest::gtest GTest::gtest_main)
  target_include_directories(${name}_tests PRIVATE ${dir}/src ${dir}/tests)
  # The test code itself is not optimised: it builds in well under half the
  # time, and the code under test keeps the build type's optimisation.
  target_compile_options(${name}_tests PRIVATE -O0)
  if(VEXO_SANITIZE)
    # GCC 12 sees std::regex's std::function members as maybe uninitialized once
    # the sanitizers are on (a false positive inside libstdc++); tests use regex.
    target_compile_options(${name}_tests PRIVATE -Wno-maybe-uninitialized)
  endif()
  vexo_test_pch(${name}_tests)
  # NO_PRETTY_VALUES: a parameterised test is named by its own name alone, never with
  # "  # GetParam() = ..." after it, so that ctest can keep its time (see scripts/test.sh).
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()

# A file the build makes, for the tests, as the definition NAME: NAME reads a
# variable that holds the file's path (vexo_built_NAME, made by
# vexo_built_paths below) instead of holding the path itself, so that no
# compile command holds the build tree's place and a clone elsewhere compiles
# the tests from ccache; through vexo_built(), which gives the path as the
# test sandbox shows the build tree when the test runs inside it.  scope is the
# consumer's (PRIVATE, PUBLIC, INTERFACE).
function(vexo_built_path consumer scope name target)
  target_compile_definitions(${consumer} ${scope} "${name}=vexo_built(vexo_built_${name})")
  set_property(GLOBAL APPEND PROPERTY VEXO_BUILT_PATHS "${name}:${target}")
endfunction()

# The variables of every vexo_built_path, in the test sandbox's library, and
# their declarations in every test that links it.
function(vexo_built_paths)
  get_property(paths GLOBAL PROPERTY VEXO_BUILT_PATHS)
  list(REMOVE_DUPLICATES paths)
  set(decls "// Made by CMake: the paths of files the build makes (see vexo_built_path).\n#pragma once\n")
  string(APPEND decls "#ifdef __cplusplus\nextern \"C\" {\n#endif\n")
  set(defs "#include \"vexo_built_paths.h\"\n")
  foreach(p IN LISTS paths)
    string(REPLACE ":" ";" p "${p}")
    list(GET p 0 name)
    list(GET p 1 target)
    string(APPEND decls "extern const char vexo_built_${name}[];\n")
    # A raw string: a "?" pair of the path (a checkout path may hold them) is no trigraph.
    string(APPEND defs "const char vexo_built_${name}[] = R\"vexo($<TARGET_FILE:${target}>)vexo\";\n")
  endforeach()
  # All of them, for what depends on every file the build makes for the tests.
  string(APPEND decls "extern const char *const vexo_built_all[];\n")
  string(APPEND decls "// The path as this process sees it: inside the test sandbox, where it shows the build tree.\n")
  string(APPEND decls "const char *vexo_built(const char *path);\n")
  string(APPEND defs "const char *const vexo_built_all[] = {\n")
  foreach(p IN LISTS paths)
    string(REGEX REPLACE ":.*" "" name "${p}")
    string(APPEND defs "    vexo_built_${name},\n")
  endforeach()
  string(APPEND defs "    nullptr};\n")
  string(APPEND decls "#ifdef __cplusplus\n}\n#endif\n")
  set(dir ${CMAKE_BINARY_DIR}/built)
  file(CONFIGURE OUTPUT ${dir}/vexo_built_paths.h CONTENT "${decls}")
  file(GENERATE OUTPUT ${dir}/vexo_built_paths.cpp CONTENT "${defs}")
  target_sources(vexo_testsandbox PRIVATE ${dir}/vexo_built_paths.cpp)
  target_include_directories(vexo_testsandbox PUBLIC ${dir})
  target_compile_options(vexo_testsandbox PUBLIC
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:VEXO_PCH_BUILT_PATHS>>>:SHELL:-include vexo_built_paths.h>")
endfunction()
