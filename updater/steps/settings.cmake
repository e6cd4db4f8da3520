# System settings steps (time zone and time service, name services, name server, recycle bins,
# warning levels, NFSv4).
updater_add_library(updater_steps_settings settings.cc)
target_link_libraries(updater_steps_settings PUBLIC corelib netadmin records sched platform
  PRIVATE updater_steps_io)
target_link_libraries(updater_steps INTERFACE updater_steps_settings)
updater_add_test(updater_steps_settings_test SOURCES tests/settings_test.cc LIBS updater_steps_settings)
