# String lists, string hashes and the string helpers around them.
updater_add_library(corelib_lists list_strget.cc)
target_link_libraries(corelib_lists PUBLIC corelib_err)
target_link_libraries(corelib INTERFACE corelib_lists)
