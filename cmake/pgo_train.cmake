# The training run (cmake -P; see pgo.cmake): BENCH the instrumented benchmark program, BASES the
# hot objects' paths less ".o" under BUILD, STAMP the file touched when done. Counts from earlier
# runs are removed first (the program adds to what it finds). Fixed iteration counts keep the
# counts the same from run to run, so an unchanged source keeps its profile and is not rebuilt.
foreach(b IN LISTS BASES)
  file(REMOVE ${BUILD}/${b}.gcda)
endforeach()
# Each line: benchmark filter, repetitions (one iteration each).
set(runs
  "BM_InterpCpuProgram/icache:[01]$|8"
  "BM_DemoDiscFrameHeadless/skip:[01]$|40"
  "BM_(ShadedTextured|ShadedTexturedSmall|Gouraud)Triangle/[0-9]$|20"
  "BM_TexturedTriangle/1/[01]$|20")
foreach(run IN LISTS runs)
  string(REPLACE "|" ";" parts "${run}")
  list(GET parts -1 reps)
  list(REMOVE_AT parts -1)
  list(JOIN parts "|" filter)
  execute_process(
    COMMAND ${BENCH} --benchmark_filter=${filter} --benchmark_min_time=0
            --benchmark_repetitions=${reps} --benchmark_report_aggregates_only=true
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR out MATCHES "ERROR OCCURRED" OR NOT out MATCHES "BM_")
    message(FATAL_ERROR "training run '${filter}' failed (${rc}):\n${out}")
  endif()
endforeach()
file(TOUCH ${STAMP})
