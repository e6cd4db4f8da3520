# The program's entry, run modes and status files, run as the appliance's callers run it.
updater_add_test(e2e_entry_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/entry/entry_test.cc
  LIBS appliance_builder)
if(TARGET e2e_entry_test)
  add_dependencies(e2e_entry_test updater)
endif()
