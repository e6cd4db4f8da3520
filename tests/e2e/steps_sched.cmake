# The boot-time configuration upgrade of build/bin/updater, unprivileged, on a sandbox holding the
# schedules of an old build: disk tests, backup, power-off and automatic-update crontab lines.
updater_add_test(e2e_steps_sched_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/steps_sched/sched_e2e_test.cc)
if(TARGET e2e_steps_sched_test)
  add_dependencies(e2e_steps_sched_test updater)
endif()
