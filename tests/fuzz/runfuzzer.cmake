# cmake -P script: runs one libFuzzer binary for SECONDS over a scratch corpus seeded from
# SEEDS; new inputs stay in the build tree, crash inputs land in WORK_DIR/artifacts.
# OV_FUZZ_SECONDS in the environment overrides the configured time (scripts/prerelease).
if(DEFINED ENV{OV_FUZZ_SECONDS})
    set(SECONDS $ENV{OV_FUZZ_SECONDS})
endif()
if(NOT EXISTS ${FUZZER})
    message(FATAL_ERROR "fuzzer ${FUZZER} was not built")
endif()
file(MAKE_DIRECTORY ${WORK_DIR}/corpus ${WORK_DIR}/artifacts)
if(SUPPRESSIONS)
    set(ENV{LSAN_OPTIONS} "suppressions=${SUPPRESSIONS}/lsan.supp:print_suppressions=0")
    set(ENV{UBSAN_OPTIONS} "suppressions=${SUPPRESSIONS}/ubsan.supp:print_stacktrace=1")
endif()
separate_arguments(extra UNIX_COMMAND "${EXTRA}")
execute_process(
    COMMAND ${FUZZER} ${WORK_DIR}/corpus ${SEEDS}
        -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 -max_len=${MAX_LEN}
        -print_final_stats=1 -artifact_prefix=${WORK_DIR}/artifacts/ ${extra}
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "fuzzer reported a failure (exit ${rc}); inputs in ${WORK_DIR}/artifacts")
endif()
