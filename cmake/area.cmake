# One static library per area: every .cpp below the area's folder, except its
# tests/ and include/ folders, is part of it.  An area without sources yet is an
# interface library that only carries its include folder.
function(vexo_area_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/(tests|include)/")
  if(ARGN)
    list(FILTER srcs EXCLUDE REGEX "${ARGN}")
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${dir}/include PRIVATE ${dir}/src)
    set(vis PUBLIC)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${dir}/include)
    set(vis INTERFACE)
  endif()
  set(${name}_VIS ${vis} PARENT_SCOPE)
endfunction()

# The tests of an area: every *_test.cpp in its tests/ folder, in one binary.
function(vexo_area_tests name dir)
  if(NOT VEXO_TESTS)
    return()
  endif()
  file(GLOB tsrcs CONFIGURE_DEPENDS ${dir}/tests/*_test.cpp)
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
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60)
endfunction()
