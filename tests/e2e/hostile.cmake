# Hostile values in everything that reaches a command line or a path: options, the program's own
# folder, and names and paths read from configuration.
updater_add_test(e2e_hostile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostile/hostile_test.cc
  LIBS appliance_builder platform)
if(TARGET e2e_hostile_test)
  add_dependencies(e2e_hostile_test updater get_key_value)
endif()
