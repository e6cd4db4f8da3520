# Fault injection: a preload library that fails the Nth file operation of one kind, a driver that
# runs one writer at a time, and the walk over every such call.
if(UPDATER_TESTS AND NOT UPDATER_TARGET_BUILD)
  add_library(fault_inject SHARED ${CMAKE_CURRENT_LIST_DIR}/faults/fault_inject.cc)
  target_link_libraries(fault_inject PRIVATE updater_warnings ${CMAKE_DL_LIBS})
  set_target_properties(fault_inject PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  add_executable(fault_driver ${CMAKE_CURRENT_LIST_DIR}/faults/fault_driver.cc)
  target_link_libraries(fault_driver PRIVATE corelib sched records updater_core platform updater_flags ${CMAKE_DL_LIBS})
  set_target_properties(fault_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                                ENABLE_EXPORTS ON)
  updater_link_board_sim(fault_driver)

  updater_add_test(fault_walk_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/faults/fault_walk_test.cc)
  add_dependencies(fault_walk_test fault_inject fault_driver updater get_key_value)
endif()
