# Fault injection: a preload library that fails the Nth file operation of one kind, a driver that
# runs one writer at a time, and the walk over every such call; a ptrace injector that fails the
# Nth file-changing system call of a whole process tree, and the walk over a boot-time upgrade
# and a system update with it (x86_64 hosts only).
if(UPDATER_TESTS AND NOT UPDATER_TARGET_BUILD)
  add_library(fault_inject SHARED ${CMAKE_CURRENT_LIST_DIR}/faults/fault_inject.cc)
  target_link_libraries(fault_inject PRIVATE updater_warnings ${CMAKE_DL_LIBS})
  set_target_properties(fault_inject PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  add_executable(fault_driver ${CMAKE_CURRENT_LIST_DIR}/faults/fault_driver.cc)
  target_link_libraries(fault_driver PRIVATE corelib sched records updater_core platform updater_flags ${CMAKE_DL_LIBS})
  set_target_properties(fault_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                                ENABLE_EXPORTS ON)
  updater_link_board_sim(fault_driver)

  add_library(fault_judge STATIC ${CMAKE_CURRENT_LIST_DIR}/faults/fault_judge.cc)
  target_link_libraries(fault_judge PUBLIC updater_test_support updater_flags)

  updater_add_test(fault_walk_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/faults/fault_walk_test.cc LIBS fault_judge)
  add_dependencies(fault_walk_test fault_inject fault_driver updater get_key_value)

  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    add_executable(tree_fault ${CMAKE_CURRENT_LIST_DIR}/faults/tree_fault.cc)
    target_link_libraries(tree_fault PRIVATE updater_warnings)
    set_target_properties(tree_fault PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

    updater_add_test(tree_walk_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/faults/tree_walk_test.cc
                     LIBS fault_judge appliance_builder platform)
    add_dependencies(tree_walk_test tree_fault updater get_key_value)
  endif()
endif()
