# Start-up repairs (the start-up table and the host-name step), and the small file helpers that
# the steps of this folder share.
updater_add_library(updater_steps_io stepio.cc)
target_include_directories(updater_steps_io PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(updater_steps_io PUBLIC platform PRIVATE corelib_files)

updater_add_library(updater_steps_startup startup.cc)
target_link_libraries(updater_steps_startup PUBLIC corelib netadmin platform PRIVATE updater_steps_io)
target_link_libraries(updater_steps INTERFACE updater_steps_startup)
updater_add_test(updater_steps_startup_test SOURCES tests/startup_test.cc LIBS updater_steps_startup)
