# Packed string lists as read back from record databases.
updater_add_fuzzer(corelib_lists_fuzz SOURCES corelib_lists_fuzz.cc LIBS corelib_lists)
