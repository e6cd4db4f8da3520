# The tools and scripts as a newcomer first meets them: --help, bad arguments, the obvious misuse.
updater_add_test(e2e_tools_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools/tools_test.cc LIBS platform)
if(TARGET e2e_tools_test)
  add_dependencies(e2e_tools_test mkappliance mkpatch flashsim progressview get_key_value)
endif()
