# Registers a program's suites as ListTestSuites.cmake registers every suite's, runs them with
# CTest and checks CTest's verdict on each (tests/common/CMakeLists.txt).
#   -D EXE=<program> -D WORK=<scratch folder> -D CTEST=<ctest>
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -D EXE=${EXE} -D DIR=${WORK} -D OUT=${WORK}/suites.cmake
                        -D EACH= -D TIMEOUT=120 -D ENVIRONMENT=PELAGOR_DRAW_BACKEND=counting
                        -P ${CMAKE_CURRENT_LIST_DIR}/ListTestSuites.cmake
                COMMAND_ERROR_IS_FATAL ANY)
# The hanging suite gets a short allowance (a sanitized start on a loaded machine takes seconds).
# An entry whose filter matches no test (a suite renamed since it was registered) ran nothing.
file(WRITE "${WORK}/CTestTestfile.cmake" "include([==[${WORK}/suites.cmake]==])\n"
                                         "set_tests_properties(SkipsAndHangs PROPERTIES TIMEOUT 20)\n"
                                         "add_test(MatchesNothing [==[${EXE}]==] --gtest_filter=Renamed.*)\n"
                                         "set_tests_properties(MatchesNothing PROPERTIES ENVIRONMENT"
                                         " PELAGOR_SKIPPED_EXIT_CODE=77 SKIP_RETURN_CODE 77)\n")
execute_process(COMMAND "${CTEST}" -j 6 WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")

set(expected Passes=Passed Fails=Failed Skips=Skipped SkipsAndFails=Failed SkipsAndCrashes=Failed
             SkipsAndHangs=Failed MatchesNothing=Failed HelpersMissing=Skipped XvfbDoesNotStart=Failed
             SwayDoesNotStart=Failed)
set(wrong "")
foreach(pair IN LISTS expected)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 suite)
  list(GET pair 1 verdict)
  # "1/6 Test #2: Fails ............***Failed    0.05 sec"
  if(NOT output MATCHES "Test +#[0-9]+: ${suite} [^\n]*")
    string(APPEND wrong "${suite}: not run\n")
    continue()
  endif()
  set(line "${CMAKE_MATCH_0}")
  if(line MATCHES " Passed ")
    set(seen Passed)
  elseif(line MATCHES "\\*\\*\\*Skipped ")
    set(seen Skipped)
  else()
    set(seen Failed)
  endif()
  if(NOT seen STREQUAL verdict)
    string(APPEND wrong "${suite}: ${seen}, should be ${verdict}\n")
  endif()
endforeach()
if(wrong)
  message(FATAL_ERROR "CTest's verdicts are wrong:\n${wrong}")
endif()
