# The key/value line grammar, the section grammar and the blank trimmer of the configuration
# file library: any bytes must parse without harm, and what the writers write must read back.
foreach(target kv section trim)
  updater_add_fuzzer(corelib_files_${target}_fuzz
    SOURCES corelib_files_${target}_fuzz.cc LIBS corelib_files)
  if(TARGET corelib_files_${target}_fuzz)
    target_include_directories(corelib_files_${target}_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/corelib)
  endif()
endforeach()
