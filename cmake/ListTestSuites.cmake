# Run after a suite links (cmake -P): writes the CTest file that registers its tests, one CTest
# test per GoogleTest suite, whose tests share one process, and one per test for the suites named
# in EACH (long tests that should run side by side). Starting a sanitized test program costs more
# than most of its tests.
#   -D EXE=<program> -D DIR=<working folder> -D OUT=<file> -D EACH=<suite,...>
#   -D TIMEOUT=<seconds a test> -D ENVIRONMENT=<VAR=value>
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${EXE}" --gtest_list_tests WORKING_DIRECTORY "${DIR}" TIMEOUT 60
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# The listing names a suite flush left ("Suite.", "Prefix/Suite.", "Typed/0.  # TypeParam = int")
# and its tests indented below it ("  Test", "  Test/0  # GetParam() = 1"); drop the comments
# (and any ';', which would split a line).
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

string(REPLACE "," ";" EACH "${EACH}")
set(script "# Generated from ${EXE} --gtest_list_tests.\n")

function(add_ctest name filter count)
  # A suite's tests mostly take seconds: the first keeps the whole allowance, each further one a
  # fifth of it.
  math(EXPR timeout "${TIMEOUT} + ${TIMEOUT} * (${count} - 1) / 5")
  if(timeout GREATER 1800)
    set(timeout 1800)
  endif()
  string(APPEND script
         "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${DIR}]==]"
         # Skipped as a whole only when every one of its tests was skipped (no display, say) and
         # none failed: the shared test main then exits with this code. A failure, crash or
         # timeout never matches it.
         " TIMEOUT ${timeout} ENVIRONMENT [==[${ENVIRONMENT};PELAGOR_SKIPPED_EXIT_CODE=77]==]"
         " SKIP_RETURN_CODE 77)\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

function(flush_suite)
  if(suite STREQUAL "" OR suite MATCHES "(^|/)DISABLED_" OR NOT tests)
    return()
  endif()
  if(suite IN_LIST EACH)
    foreach(test IN LISTS tests)
      add_ctest("${suite}.${test}" "${suite}.${test}" 1)
    endforeach()
  else()
    list(LENGTH tests count)
    add_ctest("${suite}" "${suite}.*" ${count})
  endif()
  set(script "${script}" PARENT_SCOPE)
endfunction()

set(suite "")
set(tests "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  +([^ ]+)")
    set(test ${CMAKE_MATCH_1})
    if(NOT test MATCHES "^DISABLED_")
      list(APPEND tests ${test})
    endif()
  elseif(line MATCHES "^([^ ]+)\\.")
    flush_suite()
    set(suite ${CMAKE_MATCH_1})
    set(tests "")
  endif()
endforeach()
flush_suite()

file(WRITE "${OUT}.new" "${script}")
file(RENAME "${OUT}.new" "${OUT}")
