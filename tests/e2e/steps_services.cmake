# The boot-time configuration upgrade of build/bin/updater, unprivileged, on a sandbox holding the
# files of an old build: the start-up, obsolete-file, password and service steps together.
updater_add_test(e2e_steps_services_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/steps_services/steps_e2e_test.cc
  LIBS corelib_crypt)
if(TARGET e2e_steps_services_test)
  add_dependencies(e2e_steps_services_test updater)
endif()
