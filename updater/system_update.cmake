# The system update and the disk version check (in updater_app), and what they stand on: the
# system partition queries and the package checks and move (lib updater_package).
updater_add_library(updater_package system_partition.cc package.cc shell_status.cc archive_digest.cc)
target_link_libraries(updater_package PUBLIC storage updater_core updater_trust corelib platform)

target_sources(updater_app PRIVATE disk_check.cc)
target_link_libraries(updater_app PUBLIC updater_package)
if(TARGET updater_flash)
  target_sources(updater_app PRIVATE system_update.cc)
  target_link_libraries(updater_app PUBLIC updater_flash)
endif()

updater_add_test(updater_package_test
  SOURCES tests/system_partition_test.cc tests/package_test.cc
  LIBS updater_package appliance_builder)
if(TARGET updater_flash)
  target_sources(updater_app PRIVATE package_trust.cc)
  target_link_libraries(updater_app PUBLIC updater_trust)
endif()
