# Log conversion: ring files of event records become text files.
updater_add_library(updater_steps_logs logs.cc)
target_link_libraries(updater_steps_logs PUBLIC corelib platform PRIVATE updater_steps_io)
target_link_libraries(updater_steps INTERFACE updater_steps_logs)
updater_add_test(updater_steps_logs_test SOURCES tests/logs_test.cc LIBS updater_steps_logs updater_steps_io)
