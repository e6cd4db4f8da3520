# Backup configuration steps (task files, LUN backup destinations, folder backup markers).
find_package(SQLite3 REQUIRED)
updater_add_library(updater_steps_backup backup.cc)
target_link_libraries(updater_steps_backup PUBLIC corelib records storage platform SQLite::SQLite3
  PRIVATE updater_steps_io)
target_link_libraries(updater_steps INTERFACE updater_steps_backup)
updater_add_test(updater_steps_backup_test SOURCES tests/backup_test.cc
  LIBS updater_steps_backup SQLite::SQLite3)
