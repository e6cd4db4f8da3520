# Power cuts during the flash stage: at every 16 KiB of each image write, during the backup and
# during the roll-back; what the chip holds after each and what a rerun of the update makes of it.
updater_add_test(e2e_powercut_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/powercut/powercut_test.cc LIBS boardsim platform)
if(TARGET e2e_powercut_test)
  add_dependencies(e2e_powercut_test flashsim)
endif()
