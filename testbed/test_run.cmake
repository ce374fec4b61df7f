# Read by ctest itself, with its list of tests (the top folder's
# TEST_INCLUDE_FILES), before any test starts: the run claims its folder
# (QUENVEX_TEST_RUN_DIR when given, else a new one under QUENVEX_TEST_RUNS)
# and a temporary folder, and every fixture and test inherits both through
# the environment (testbed/test_run.py), with the run's mark, which only this
# ctest hands on. Expects QUENVEX_TEST_RUN_PYTHON, QUENVEX_TEST_RUN_SCRIPT and
# QUENVEX_TEST_RUNS.
#
# ctest holds a lock of its own (fcntl, released when it ends) while `begin`
# runs: the kernel names its holder, so `begin` knows this ctest for sure, and
# finds no holder when the ctest was killed before it looked.
string(RANDOM LENGTH 16 ALPHABET "0123456789abcdef" quenvex_test_run_token)
set(quenvex_test_run_owner_lock "${QUENVEX_TEST_RUNS}/.ctest-${quenvex_test_run_token}.lock")
file(MAKE_DIRECTORY "${QUENVEX_TEST_RUNS}")
file(LOCK "${quenvex_test_run_owner_lock}" GUARD PROCESS)
execute_process(COMMAND "${QUENVEX_TEST_RUN_PYTHON}" "${QUENVEX_TEST_RUN_SCRIPT}" begin "${QUENVEX_TEST_RUNS}"
                        "${quenvex_test_run_owner_lock}"
                OUTPUT_VARIABLE quenvex_test_run ERROR_VARIABLE quenvex_test_run_error
                RESULT_VARIABLE quenvex_test_run_status OUTPUT_STRIP_TRAILING_WHITESPACE)
file(LOCK "${quenvex_test_run_owner_lock}" RELEASE)
file(REMOVE "${quenvex_test_run_owner_lock}")
if(NOT quenvex_test_run_status EQUAL 0)
  message(FATAL_ERROR "no folder for this test run: ${quenvex_test_run_error}")
endif()
string(REPLACE "\n" ";" quenvex_test_run "${quenvex_test_run}")
list(GET quenvex_test_run 0 quenvex_test_run_folder)
list(GET quenvex_test_run 1 quenvex_test_run_temporary)
set(ENV{QUENVEX_TEST_RUN_DIR} "${quenvex_test_run_folder}")
set(ENV{TMPDIR} "${quenvex_test_run_temporary}")
# The run's mark (a folder given in QUENVEX_TEST_RUN_DIR is in its caller's
# environment too, and so no mark).
set(ENV{QUENVEX_TEST_RUN_MARK} "${quenvex_test_run_temporary}")
