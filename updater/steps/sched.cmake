# Scheduled-task conversion: old disk-test, backup, power-off and automatic-update schedules.
updater_add_library(updater_steps_sched sched_tasks.cc)
target_link_libraries(updater_steps_sched PUBLIC corelib sched storage platform)
target_link_libraries(updater_steps INTERFACE updater_steps_sched)
updater_add_test(updater_steps_sched_test SOURCES tests/sched_tasks_test.cc LIBS updater_steps_sched)
