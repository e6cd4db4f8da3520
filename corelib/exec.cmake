# Process execution: running programs with and without a time limit, fork variants, process
# list and pid-file queries.
updater_add_library(corelib_exec
  exec_child.cc exec.cc exec_timed.cc exec_fork.cc exec_ps.cc exec_pidfile.cc)
target_link_libraries(corelib_exec PUBLIC corelib_err PRIVATE corelib_files platform)
target_link_libraries(corelib INTERFACE corelib_exec)

updater_add_test(corelib_exec_test SOURCES tests/exec_test.cc LIBS corelib_exec)
