# The boot-time configuration upgrade (updater -c) at each of the four boot stages on a sandbox
# appliance, for the every-boot case and the upgrade from the oldest build: wall and CPU time,
# processes started, fsync calls and files rewritten, against one read of every file the run
# touches (needs strace).
updater_add_bench(boot_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/boot_bench.cc LIBS appliance_builder platform)
if(TARGET boot_bench)
  add_dependencies(boot_bench updater get_key_value)
endif()
