# The task file of the scheduler with 10, 1000 and 10000 tasks: a list read and the crontab
# rewrite (kivoschedule_sync), each beside a plain read of the same task file.
updater_add_bench(sched_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sched_bench.cc LIBS sched)
