# Run by CTest at test time: adds one test per row of each data-driven test
# function of the Qt Test program PROGRAM, and one per other test function,
# as `PROGRAM -datatags` lists them, named SUITE.function:row (or
# SUITE.function) and run as `PROGRAM function:row`, so that ctest -j runs
# them side by side, no test takes longer than its slowest row, and a failing
# one is named by its row.
execute_process(COMMAND "${PROGRAM}" -datatags
    OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} -datatags failed (${result}): ${error}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[^ ]+ ([A-Za-z_][A-Za-z_0-9]*)( (.*))?$")
        continue()
    endif()
    set(case "${CMAKE_MATCH_1}")
    if(NOT "${CMAKE_MATCH_3}" STREQUAL "")
        set(case "${CMAKE_MATCH_1}:${CMAKE_MATCH_3}")
    endif()
    add_test("${SUITE}.${case}" "${PROGRAM}" "${case}")
    set_tests_properties("${SUITE}.${case}" PROPERTIES TIMEOUT "${TIMEOUT}")
endforeach()
