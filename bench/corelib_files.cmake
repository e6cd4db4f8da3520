# Key/value and section files of the configuration library, beside a plain read of the file.
updater_add_bench(corelib_files_bench SOURCES corelib_files_bench.cc LIBS corelib_files)
