# Read by ctest itself, with its list of tests (the top folder's
# TEST_INCLUDE_FILES), before any test starts: the run claims its folder
# (QUENVEX_TEST_RUN_DIR when given, else a new one under QUENVEX_TEST_RUNS)
# and every fixture and test inherits it through the environment
# (testbed/test_run.py). Expects QUENVEX_TEST_RUN_PYTHON, QUENVEX_TEST_RUN_SCRIPT
# and QUENVEX_TEST_RUNS.
execute_process(COMMAND "${QUENVEX_TEST_RUN_PYTHON}" "${QUENVEX_TEST_RUN_SCRIPT}" begin "${QUENVEX_TEST_RUNS}"
                OUTPUT_VARIABLE quenvex_test_run ERROR_VARIABLE quenvex_test_run_error
                RESULT_VARIABLE quenvex_test_run_status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT quenvex_test_run_status EQUAL 0)
  message(FATAL_ERROR "no folder for this test run: ${quenvex_test_run_error}")
endif()
set(ENV{QUENVEX_TEST_RUN_DIR} "${quenvex_test_run}")
