# How the tree is compiled fast: precompiled headers for the suites, unity builds for the suites
# and the engine libraries, a faster linker, less debug info. pelagor_test_suite and
# pelagor_library apply it, so a new folder gets it by using them.
#   -DPELAGOR_UNITY=OFF         every source on its own (to find a file that breaks a batch)
#   -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON  no precompiled headers
#   -DPELAGOR_DEBUG_INFO=full   full debug info in a sanitizer tree (default: compressed line tables)
include(CheckLinkerFlag)

option(PELAGOR_UNITY "Compile the suites and libraries as unity batches" ON)
set(PELAGOR_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")

# lld links the big sanitizer suites and the benchmarks several times faster than the default ld.
check_linker_flag(CXX -fuse-ld=lld PELAGOR_HAVE_LLD)

# Full debug info is a third of a sanitizer compile and most of the tree's disk (every suite and
# benchmark links the engine statically); the sanitizers' reports need only the line tables. A
# sanitizer tree carries only those, compressed; "full" is for a debugger session.
if(PELAGOR_SANITIZE)
  set(debug_info_default lines)
else()
  set(debug_info_default full)
endif()
set(PELAGOR_DEBUG_INFO ${debug_info_default} CACHE STRING "Debug info of a debug tree: lines (backtraces only) or full")
set_property(CACHE PELAGOR_DEBUG_INFO PROPERTY STRINGS lines full)
if(PELAGOR_DEBUG_INFO STREQUAL "lines" AND CMAKE_BUILD_TYPE MATCHES "^(Debug|RelWithDebInfo)$")
  add_compile_options(-g1)
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-gz PELAGOR_HAVE_GZ)
  if(PELAGOR_HAVE_GZ)
    add_compile_options(-gz)
    add_link_options(-gz)
  endif()
endif()

# What nearly every file includes. Written as <...> so the generated header names no folder of
# this tree, and ccache hits from another clone.
set(PELAGOR_PCH_STD
  <algorithm> <array> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map>
  <memory> <mutex> <set> <string> <string_view> <unordered_map> <utility> <vector>)
set(PELAGOR_PCH_PLATFORM <platform/Win32.h> <platform/Direct3D9.h> <platform/D3DX9.h>)

# The suites' own code is mostly assertions, and at -O1 under the sanitizers most of a suite's
# compile goes to optimising it; -Og takes 40% off and keeps the sanitizers' findings. The
# engine under test keeps the tree's optimisation, so the tests run as fast.
set(PELAGOR_SUITE_OPT_DEFAULT "")
if(PELAGOR_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(PELAGOR_SUITE_OPT_DEFAULT "-Og")
endif()
set(PELAGOR_SUITE_OPT "${PELAGOR_SUITE_OPT_DEFAULT}" CACHE STRING "Optimisation of the test suites' own sources (empty: the tree's)")

# The suites' compile options, the same for each so that one precompiled header serves them all.
function(pelagor_suite_options name)
  # In a batch a test file counts as included, and GCC then warns about every TEST_F whose
  # fixture sits in the file's anonymous namespace.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  if(PELAGOR_SUITE_OPT)
    target_compile_options(${name} PRIVATE ${PELAGOR_SUITE_OPT})
  endif()
  # The undefined-behaviour checks cost a suite's own sources half their compile; the engine they
  # test keeps them (and the address checks stay everywhere), which is where the findings are.
  if(PELAGOR_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined,float-cast-overflow)
  endif()
  # GTK's flags bring -pthread (it defines _REENTRANT) to the suites that link it; a header
  # precompiled without it is refused there, so every suite compiles with it.
  target_compile_options(${name} PRIVATE -pthread)
  if(PELAGOR_HAVE_LLD)
    target_link_options(${name} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

# Test suites: GoogleTest and GoogleMock on top, precompiled once for all of them (each suite's
# own copy was 120 MB under the sanitizers). The header's owner is a bare program that links
# nothing, so building it costs the one compile.
function(pelagor_test_build name)
  if(NOT TARGET pelagor_suite_pch)
    set(main ${CMAKE_BINARY_DIR}/pelagor_suite_pch.cpp)
    file(CONFIGURE OUTPUT ${main} CONTENT "// Generated: owns the suites' precompiled header.\nint main() { return 0; }\n")
    add_executable(pelagor_suite_pch ${main})
    target_include_directories(pelagor_suite_pch PRIVATE
                               $<TARGET_PROPERTY:pelagor_platform,INTERFACE_INCLUDE_DIRECTORIES>)
    # GoogleTest's definitions reach the header: without them no suite could use it.
    target_link_libraries(pelagor_suite_pch PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(pelagor_suite_pch PRIVATE ${PELAGOR_PCH_STD} <gtest/gtest.h>
                              <gmock/gmock.h> ${PELAGOR_PCH_PLATFORM})
    pelagor_suite_options(pelagor_suite_pch)
    # Always made from this tree's headers, never taken from the compiler cache: a cached copy
    # made in another checkout let a header in again that it already held, and a clean build of
    # the settings suite failed on redefinitions.
    set_target_properties(pelagor_suite_pch PROPERTIES C_COMPILER_LAUNCHER "" CXX_COMPILER_LAUNCHER "")
  endif()
  target_precompile_headers(${name} REUSE_FROM pelagor_suite_pch)
  pelagor_suite_options(${name})
endfunction()

# Replaces the sources in <sources_var> by unity batches of PELAGOR_UNITY_BATCH files each; the
# files named after ALONE stay on their own. Our own batches rather than CMake's UNITY_BUILD:
# these name the sources by paths relative to the batch file, so a batch reads the same in
# every clone and ccache hits across clones. The sources stay listed, as headers.
#   pelagor_unity_batches(test_scene sources ALONE SomeTest.cpp)
function(pelagor_unity_batches name sources_var)
  cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
  set(sources ${${sources_var}})
  if(NOT PELAGOR_UNITY)
    return()
  endif()
  list(SORT sources)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_unity)
  set(result)
  set(batched)
  set(text "")
  set(count 0)
  set(index 0)
  foreach(src IN LISTS sources ITEMS "")
    if(NOT src STREQUAL "")
      get_filename_component(file_name ${src} NAME)
      if(file_name IN_LIST ARG_ALONE)
        list(APPEND result ${src})
        continue()
      endif()
      file(RELATIVE_PATH rel ${dir} ${src})
      string(APPEND text "#include \"${rel}\"\n")
      list(APPEND batched ${src})
      math(EXPR count "${count} + 1")
    endif()
    if(count GREATER 0 AND (count EQUAL PELAGOR_UNITY_BATCH OR src STREQUAL ""))
      file(CONFIGURE OUTPUT ${dir}/batch_${index}.cpp CONTENT "// Generated: one unity batch of ${name}.\n${text}" @ONLY)
      list(APPEND result ${dir}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(text "")
      set(count 0)
    endif()
  endforeach()
  file(GLOB stale ${dir}/batch_*.cpp)
  list(REMOVE_ITEM stale ${result})
  if(stale)
    file(REMOVE ${stale})
  endif()
  if(batched)
    set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
  endif()
  set(${sources_var} ${result} ${batched} PARENT_SCOPE)
endfunction()

# ccache stores files that use a precompiled header only when told to trust it; set here so any
# ccache launcher (the scripts', or one from the environment) gets it.
foreach(lang C CXX)
  if(CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "ccache$" AND NOT CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "SLOPPINESS")
    set(CMAKE_${lang}_COMPILER_LAUNCHER env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CMAKE_${lang}_COMPILER_LAUNCHER})
  endif()
endforeach()
