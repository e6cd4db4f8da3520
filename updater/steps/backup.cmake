# Backup configuration steps (task files, LUN backup destinations, folder backup markers).
find_package(SQLite3 REQUIRED)
set(steps_sqlite SQLite::SQLite3)
updater_add_library(updater_steps_backup backup.cc)
target_link_libraries(updater_steps_backup PUBLIC corelib records storage platform ${steps_sqlite}
  PRIVATE updater_steps_io)
target_link_libraries(updater_steps INTERFACE updater_steps_backup)
updater_add_test(updater_steps_backup_test SOURCES tests/backup_test.cc
  LIBS updater_steps_backup ${steps_sqlite})
