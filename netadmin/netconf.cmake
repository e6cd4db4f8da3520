# Network configuration files: address checks, DHCP server files, interface (bridge) files.
updater_add_library(netadmin_netconf netconf.cc)
target_link_libraries(netadmin_netconf PUBLIC corelib platform)
# The whole-file replacement of the configuration files (corelib/file_rewrite.h).
target_include_directories(netadmin_netconf PRIVATE ${CMAKE_SOURCE_DIR}/corelib)
target_link_libraries(netadmin INTERFACE netadmin_netconf)
updater_add_test(netadmin_netconf_test SOURCES tests/netconf_test.cc
  LIBS netadmin_netconf netadmin_service_conf netadmin_ddns)
