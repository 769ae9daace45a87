# Runs a generator twice into two fresh folders and insists on identical files: the build's
# content generators must be deterministic.
#   cmake -DCOMMAND="<tool>;<arg>;..." -DFOLDER=<scratch> -DFILES="<name>;..." [-DREFERENCE=<folder>]
#         -P SameBytesTwice.cmake
# "@OUT@" in COMMAND stands for the folder of each run. With REFERENCE (the folder the build's own
# run of the same command wrote) that run is the first, and the generator runs once more only.
file(REMOVE_RECURSE ${FOLDER})
if(DEFINED REFERENCE)
  set(runs b)
  set(first ${REFERENCE})
else()
  set(runs a b)
  set(first ${FOLDER}/a)
endif()
foreach(run ${runs})
  string(REPLACE "@OUT@" "${FOLDER}/${run}" command "${COMMAND}")
  execute_process(COMMAND ${command} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${command} failed: ${result}")
  endif()
endforeach()
foreach(name ${FILES})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${first}/${name} ${FOLDER}/b/${name} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name} differs between two runs")
  endif()
endforeach()
file(REMOVE_RECURSE ${FOLDER})
