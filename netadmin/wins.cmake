# Windows networking: domain membership of the SMB server, its advanced options, interface check.
updater_add_library(netadmin_wins wins.cc)
target_link_libraries(netadmin_wins PUBLIC corelib platform)
target_link_libraries(netadmin INTERFACE netadmin_wins)
