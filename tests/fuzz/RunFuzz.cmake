# Runs a harness from the seed files matching PATTERN in SEEDS, its corpus
# and any crashing input in WORK.
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/seeds)
file(GLOB seeds ${SEEDS}/${PATTERN})
file(COPY ${seeds} DESTINATION ${WORK}/seeds)
execute_process(
  COMMAND ${HARNESS} -max_total_time=${SECONDS} -rss_limit_mb=256 -malloc_limit_mb=64 -timeout=10
          -artifact_prefix=${WORK}/ ${WORK}/corpus ${WORK}/seeds
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${HARNESS} failed (${rc}); the input is in ${WORK}")
endif()
