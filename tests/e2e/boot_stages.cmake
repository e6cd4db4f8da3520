# The boot-time configuration upgrade of build/bin/updater at every stage of the boot sequence,
# unprivileged, on a default sandbox appliance: every step succeeds and a second boot changes nothing.
updater_add_test(e2e_boot_stages_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/boot_stages/boot_stages_test.cc
  LIBS appliance_builder platform)
if(TARGET e2e_boot_stages_test)
  add_dependencies(e2e_boot_stages_test updater get_key_value)
endif()
