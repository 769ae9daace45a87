# One source folder is one static library: every .cpp in the folder (and below) is part of it,
# compiled in unity batches like the suites (PelagorBuild.cmake); a file named after ALONE
# compiles on its own (say why beside it).
#   pelagor_library(pelagor_utils LINK pelagor_platform ... PRIVATE_LINK ... ALONE File.cpp)
# A folder that holds more than one library names the files of the others after EXCLUDE, and
# each of those lists its own after SOURCES (file names in the folder). OBJECTS makes a set of
# objects rather than an archive: a program that links it gets every file, whatever the order.
# Public headers live in <folder>/include/<Folder>/ and are included as "<Folder>/Name.h" by
# everyone, the library itself too; headers beside the sources are private and included bare.
# Only the public root is exported, so another library cannot reach a private header.
# Engine libraries link pelagor_platform and get its CRT.h forced into every file.
function(pelagor_library name)
  cmake_parse_arguments(ARG "OBJECTS" "" "LINK;PRIVATE_LINK;ALONE;SOURCES;EXCLUDE" ${ARGN})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(excluded IN LISTS ARG_EXCLUDE)
      list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
  endif()
  pelagor_unity_batches(${name} sources ALONE ${ARG_ALONE})
  if(ARG_OBJECTS)
    add_library(${name} OBJECT ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE_LINK})
  pelagor_force_crt(${name})
endfunction()

# Every engine file gets the platform's C run-time replacements (path-mapped fopen, the Windows
# rand, _stat, ...), so none can skip the mapping by forgetting the include. Quoted: the
# checkout's path may hold a blank.
function(pelagor_force_crt target)
  target_compile_options(${target} PRIVATE "SHELL:-include \"${PROJECT_SOURCE_DIR}/platform/include/platform/CRT.h\"")
endfunction()

# A GoogleTest suite: every .cpp in the calling folder, linked with the shared test main and the
# leak list (tests/CMakeLists.txt).
# Tests are white-box: they also reach the private headers of the libraries they test, as
# "<Folder>/Name.h" through src/.
# The sources compile in unity batches; a file named after ALONE compiles on its own (say why in
# a comment beside it). The tests of a GoogleTest suite run in one process; the suites named
# after EACH run test by test (pelagor_register_tests).
#   pelagor_test_suite(test_utils LINK pelagor_utils RESOURCES CONTROLFILE "#108" file ...
#                      ALONE SomeTest.cpp EACH SlowEndToEndTest)
function(pelagor_test_suite name)
  cmake_parse_arguments(ARG "" "" "LINK;RESOURCES;ALONE;EACH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # Unity batches and precompiled GoogleTest and platform headers (PelagorBuild.cmake).
  pelagor_unity_batches(${name} sources ALONE ${ARG_ALONE})
  add_executable(${name} ${sources})
  pelagor_test_build(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LINK} pelagor_test_common pelagor_test_leaks)
  # The suite's folders reach one file only (common/SuiteFolders.h says why).
  set(folders ${CMAKE_SOURCE_DIR}/tests/common/SuiteFolders.cpp)
  target_sources(${name} PRIVATE ${folders})
  set_property(SOURCE ${folders} PROPERTY COMPILE_DEFINITIONS
               PELAGOR_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden" PELAGOR_CONTENT_DIR="${CMAKE_SOURCE_DIR}/content"
               PELAGOR_TEXTURE_DIR="${PELAGOR_TEXTURE_DIR}" PELAGOR_PROCS_DIR="${CMAKE_BINARY_DIR}/tests/procs"
               PELAGOR_BIN_DIR="${CMAKE_BINARY_DIR}/bin" PELAGOR_SOUND_DIR="${PELAGOR_SOUND_DIR}"
               PELAGOR_PACK_DIR="${PELAGOR_PACK_DIR}" PELAGOR_FUZZ_DIR="${CMAKE_SOURCE_DIR}/fuzz"
               PELAGOR_FUZZ_FAULTS_DIR="${CMAKE_SOURCE_DIR}/tests/Fuzz/faults")
  # Two strings need no precompiled header, whose loading alone costs seconds.
  set_property(SOURCE ${folders} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
  if(ARG_RESOURCES)
    pelagor_embed_resources(${name} ${ARG_RESOURCES})
  endif()
  pelagor_register_tests(${name} EACH ${ARG_EACH})
endfunction()

# Registers a suite's tests with CTest once it links: one CTest test for each GoogleTest suite,
# whose tests then share one process (a sanitized test program costs more to start and end than
# most of its tests), and one for each test of the suites named after EACH. Tests draw with the
# counting back end unless they ask for pixels through the test hook.
function(pelagor_register_tests name)
  cmake_parse_arguments(ARG "" "" "EACH" ${ARGN})
  set(list_script ${PROJECT_SOURCE_DIR}/cmake/ListTestSuites.cmake)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  string(REPLACE ";" "," each "${ARG_EACH}")
  add_custom_command(TARGET ${name} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${name}> -D DIR=${CMAKE_CURRENT_BINARY_DIR}
                             -D OUT=${tests_file} "-D EACH=${each}" -D TIMEOUT=300
                             -D ENVIRONMENT=PELAGOR_DRAW_BACKEND=counting -P ${list_script}
                     VERBATIM)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${list_script})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
       "if(EXISTS [==[${tests_file}]==])\n"
       "  include([==[${tests_file}]==])\n"
       "else()\n"
       "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
