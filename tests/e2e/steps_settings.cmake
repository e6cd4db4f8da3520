# The boot-time configuration upgrade of build/bin/updater, unprivileged, on a sandbox holding the
# settings, shares, backup tasks and ring logs of an old build.
updater_add_test(e2e_steps_settings_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/steps_settings/settings_e2e_test.cc)
if(TARGET e2e_steps_settings_test)
  add_dependencies(e2e_steps_settings_test updater)
endif()
