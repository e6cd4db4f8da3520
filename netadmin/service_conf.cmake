# Firewall service definitions under services.d.
updater_add_library(netadmin_service_conf service_conf.cc)
target_link_libraries(netadmin_service_conf PUBLIC corelib platform)
target_link_libraries(netadmin INTERFACE netadmin_service_conf)
