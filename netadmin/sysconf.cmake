# System settings that the settings migration steps apply: time zone, name-service switch, name
# servers, time server configuration.
updater_add_library(netadmin_zone zone.cc)
target_link_libraries(netadmin_zone PUBLIC corelib platform)
updater_add_library(netadmin_nss nss.cc)
target_link_libraries(netadmin_nss PUBLIC corelib platform)
# The whole-file loading and replacement of the configuration files (corelib/file_rewrite.h).
target_include_directories(netadmin_nss PRIVATE ${CMAKE_SOURCE_DIR}/corelib)
updater_add_library(netadmin_dns dns.cc)
target_link_libraries(netadmin_dns PUBLIC corelib platform)
updater_add_library(netadmin_ntp ntp.cc)
target_link_libraries(netadmin_ntp PUBLIC corelib platform)
target_link_libraries(netadmin INTERFACE netadmin_zone netadmin_nss netadmin_dns netadmin_ntp)
updater_add_test(netadmin_sysconf_test SOURCES tests/sysconf_test.cc
  LIBS netadmin_zone netadmin_nss netadmin_dns netadmin_ntp)
