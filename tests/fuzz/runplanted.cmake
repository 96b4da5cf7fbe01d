# cmake -P script: runs the fuzzer built from a deliberately broken copy of a parser for at
# most SECONDS over fresh scratch corpus seeded from SEEDS and expects it to find the fault:
# the run must fail with a crash input that fails the broken copy again and passes the
# fuzzer of the sound parser (SOUND), so the finding is the planted fault and nothing else.
if(DEFINED ENV{OV_FUZZ_SECONDS})
    set(SECONDS $ENV{OV_FUZZ_SECONDS})
endif()
foreach(program ${PLANTED} ${SOUND})
    if(NOT EXISTS ${program})
        message(FATAL_ERROR "fuzzer ${program} was not built")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/corpus ${WORK_DIR}/artifacts)
if(SUPPRESSIONS)
    set(ENV{LSAN_OPTIONS} "suppressions=${SUPPRESSIONS}/lsan.supp:print_suppressions=0")
    set(ENV{UBSAN_OPTIONS} "suppressions=${SUPPRESSIONS}/ubsan.supp:print_stacktrace=1")
endif()
string(TIMESTAMP started "%s")
execute_process(
    COMMAND ${PLANTED} ${WORK_DIR}/corpus ${SEEDS}
        -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048 -max_len=${MAX_LEN}
        -artifact_prefix=${WORK_DIR}/artifacts/
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(TIMESTAMP ended "%s")
math(EXPR took "${ended} - ${started}")
file(GLOB crashes ${WORK_DIR}/artifacts/crash-*)
if(rc EQUAL 0 OR NOT crashes)
    message(FATAL_ERROR "the planted fault was not found in ${took} s (exit ${rc}):\n${err}")
endif()
list(GET crashes 0 crash)
# What caught it, where in the broken copy, and after how many inputs.
string(REGEX MATCH "AddressSanitizer: [^ \n]*|runtime error: [^\n]*|check failed: [^\n]*|ERROR: libFuzzer: [^\n]*" what "${err}")
string(REGEX MATCH "in [^ \n]+[^\n]*/planted/[^ \n]*" where "${err}")
string(REGEX MATCHALL "#[0-9]+\t" runs "${err}")
set(last "?")
if(runs)
    list(GET runs -1 last)
    string(REGEX REPLACE "[#\t]" "" last "${last}")
endif()
execute_process(COMMAND ${PLANTED} ${crash} RESULT_VARIABLE again OUTPUT_QUIET ERROR_QUIET)
if(again EQUAL 0)
    message(FATAL_ERROR "the input the broken copy failed on (${crash}) does not fail it again")
endif()
execute_process(COMMAND ${SOUND} ${crash} RESULT_VARIABLE sound OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT sound EQUAL 0)
    message(FATAL_ERROR "the sound parser fails on ${crash} too: a real fault, not the planted one\n${err}")
endif()
message(STATUS "planted fault found after ${took} s (of ${SECONDS}) and ${last} inputs: ${what}, ${where}; input file ${crash}")
