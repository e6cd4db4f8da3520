# Record databases and shares: packed share records (database values), the share configuration
# file as the database builder reads it, and ring log files as the log step converts them.
updater_add_fuzzer(records_share_unpack_fuzz SOURCES records_share_unpack_fuzz.cc LIBS records)
updater_add_fuzzer(records_share_conf_fuzz SOURCES records_share_conf_fuzz.cc LIBS records)
if(TARGET records_share_conf_fuzz)
  target_include_directories(records_share_conf_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/records)
endif()
updater_add_fuzzer(records_ringlog_fuzz SOURCES records_ringlog_fuzz.cc LIBS updater_steps_logs)
