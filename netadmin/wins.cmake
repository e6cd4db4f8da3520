# Windows networking: domain membership of the SMB server, its advanced options, interface check.
updater_add_library(netadmin_wins wins.cc)
target_link_libraries(netadmin_wins PUBLIC corelib platform)
# The whole-file replacement of the configuration files (corelib/file_rewrite.h).
target_include_directories(netadmin_wins PRIVATE ${CMAKE_SOURCE_DIR}/corelib)
target_link_libraries(netadmin INTERFACE netadmin_wins)
