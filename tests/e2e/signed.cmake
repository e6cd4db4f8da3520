# Signed packages: the refusals before anything changes, --verify, and an image swapped between
# the check and the flash write; on sandbox appliances built in process, with the real updater.
updater_add_test(e2e_signed_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/signed/signed_test.cc ${CMAKE_CURRENT_LIST_DIR}/update/update_fixture.cc
  LIBS appliance_builder boardsim updater_trust platform)
if(TARGET e2e_signed_test)
  target_include_directories(e2e_signed_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/update)
  add_dependencies(e2e_signed_test updater get_key_value)
endif()
