# String hash and string list against std::unordered_map and std::vector.
updater_add_bench(corelib_lists_bench SOURCES corelib_lists_bench.cc LIBS corelib_lists)
