# Read by ctest itself, with its list of tests (the top folder's
# TEST_INCLUDE_FILES), before any test starts: the run claims its folder
# (QUENVEX_TEST_RUN_DIR when given, else a new one under QUENVEX_TEST_RUNS)
# and a temporary folder, and every fixture and test inherits both through
# the environment (testbed/test_run.py), which is also how the run's keeper
# tells the run's processes from others. Expects QUENVEX_TEST_RUN_PYTHON,
# QUENVEX_TEST_RUN_SCRIPT and QUENVEX_TEST_RUNS.
execute_process(COMMAND "${QUENVEX_TEST_RUN_PYTHON}" "${QUENVEX_TEST_RUN_SCRIPT}" begin "${QUENVEX_TEST_RUNS}"
                OUTPUT_VARIABLE quenvex_test_run ERROR_VARIABLE quenvex_test_run_error
                RESULT_VARIABLE quenvex_test_run_status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT quenvex_test_run_status EQUAL 0)
  message(FATAL_ERROR "no folder for this test run: ${quenvex_test_run_error}")
endif()
string(REPLACE "\n" ";" quenvex_test_run "${quenvex_test_run}")
list(GET quenvex_test_run 0 quenvex_test_run_folder)
list(GET quenvex_test_run 1 quenvex_test_run_temporary)
set(ENV{QUENVEX_TEST_RUN_DIR} "${quenvex_test_run_folder}")
set(ENV{TMPDIR} "${quenvex_test_run_temporary}")
# The mark of this run's processes that only this ctest hands on (a folder
# given in QUENVEX_TEST_RUN_DIR is in its caller's environment too).
set(ENV{QUENVEX_TEST_RUN_MARK} "${quenvex_test_run_temporary}")
