# Share database rebuild for 10, 1000 and 10000 shares; ring-log conversion of a 64 MiB log
# against a plain read of it.
updater_add_bench(records_bench SOURCES records_bench.cc LIBS records updater_steps_logs)
