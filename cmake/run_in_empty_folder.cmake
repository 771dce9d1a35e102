# cmake -DEXE=<suite binary> -DDIR=<scratch folder> -P run_in_empty_folder.cmake
# Runs a whole test binary with an empty folder as its working folder and fails when the binary
# fails or leaves anything there: a test writes its files into a folder of its own.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
execute_process(COMMAND "${EXE}" WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${DIR}" "${DIR}/*")
file(REMOVE_RECURSE "${DIR}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} failed (${rc}):\n${err}")
endif()
if(left)
  message(FATAL_ERROR "${EXE} left files in its working folder: ${left}")
endif()
