# Every boot of an installed build, as the boot scripts run build/bin/updater -c at the four
# stages, unprivileged, on a sandbox appliance: nothing to migrate leaves every file alone.
updater_add_test(e2e_boot_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/boot/boot_test.cc LIBS appliance_builder)
if(TARGET e2e_boot_test)
  add_dependencies(e2e_boot_test updater get_key_value)
endif()
