# Runs a generator twice into two fresh folders and insists on identical files: the build's
# content generators must be deterministic.
#   cmake -DCOMMAND="<tool>;<arg>;..." -DFOLDER=<scratch> -DFILES="<name>;..." -P SameBytesTwice.cmake
# "@OUT@" in COMMAND stands for the folder of each run.
file(REMOVE_RECURSE ${FOLDER})
foreach(run a b)
  string(REPLACE "@OUT@" "${FOLDER}/${run}" command "${COMMAND}")
  execute_process(COMMAND ${command} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${command} failed: ${result}")
  endif()
endforeach()
foreach(name ${FILES})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FOLDER}/a/${name} ${FOLDER}/b/${name} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name} differs between two runs")
  endif()
endforeach()
file(REMOVE_RECURSE ${FOLDER})
