# Links, other users' files and FIFOs planted at every fixed name the updater writes in /tmp (and
# the update log), before a full update or a boot stage run unprivileged: nothing is redirected.
updater_add_test(e2e_planted_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/planted/planted_test.cc
  LIBS appliance_builder platform)
if(TARGET e2e_planted_test)
  add_dependencies(e2e_planted_test updater get_key_value)
endif()
