# The simulated flash and the flash stage, run as flashsim on sandbox chips, unprivileged.
updater_add_test(e2e_flash_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/flash/flash_test.cc LIBS boardsim platform)
if(TARGET e2e_flash_test)
  add_dependencies(e2e_flash_test flashsim)
endif()
