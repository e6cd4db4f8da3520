# The system update and the disk version check, run as the web installer runs them: the package's
# own copy of build/bin/updater, unprivileged, on sandbox appliances built in process.
updater_add_test(e2e_update_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/update/update_test.cc ${CMAKE_CURRENT_LIST_DIR}/update/update_fixture.cc
    ${CMAKE_CURRENT_LIST_DIR}/update/package_guard_test.cc ${CMAKE_CURRENT_LIST_DIR}/update/run_lock_test.cc
  LIBS appliance_builder boardsim platform)
if(TARGET e2e_update_test)
  add_dependencies(e2e_update_test updater get_key_value)
endif()
