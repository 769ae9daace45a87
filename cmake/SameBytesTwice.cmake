# Runs a generator once more into a fresh folder and insists on the same files as the build's own
# run of the same command: the build's content generators must be deterministic.
#   cmake -DCOMMAND="<tool>;<arg>;..." -DFOLDER=<scratch> -DFILES="<name>;..." -DREFERENCE=<folder>
#         -P SameBytesTwice.cmake
# "@OUT@" in COMMAND stands for the run's folder; REFERENCE is the folder the build wrote.
file(REMOVE_RECURSE ${FOLDER})
string(REPLACE "@OUT@" "${FOLDER}" command "${COMMAND}")
execute_process(COMMAND ${command} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${command} failed: ${result}")
endif()
foreach(name ${FILES})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${REFERENCE}/${name} ${FOLDER}/${name} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name} differs between two runs")
  endif()
endforeach()
file(REMOVE_RECURSE ${FOLDER})
