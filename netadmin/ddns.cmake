# Dynamic DNS provider sections.
updater_add_library(netadmin_ddns ddns.cc)
target_link_libraries(netadmin_ddns PUBLIC corelib platform)
target_link_libraries(netadmin INTERFACE netadmin_ddns)
