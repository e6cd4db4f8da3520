# Storage queries: the partitioning tool's line, volume and disk path names, the mount table.
updater_add_fuzzer(storage_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/storage_fuzz.cc LIBS storage updater_test_support)
