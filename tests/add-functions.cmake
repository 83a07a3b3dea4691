# Run by CTest at test time: adds one test per test function of the Qt Test
# program PROGRAM, as `PROGRAM -functions` lists them, named
# SUITE.function and run as `PROGRAM function`, so that ctest -j runs the
# functions of a suite side by side and names the one that fails.
execute_process(COMMAND "${PROGRAM}" -functions
    OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} -functions failed (${result}): ${error}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z_0-9]*\\(\\)" functions "${listing}")
foreach(function IN LISTS functions)
    string(REPLACE "()" "" function "${function}")
    add_test("${SUITE}.${function}" "${PROGRAM}" "${function}")
    set_tests_properties("${SUITE}.${function}" PROPERTIES TIMEOUT "${TIMEOUT}")
endforeach()
