# Key/value and section configuration files, whole-line edits, file tests and named locks.
updater_add_library(corelib_files
  file_grammar.cc file_rewrite.cc file_copy.cc file_keyvalue.cc file_lines.cc file_utils.cc file_lock.cc
  section_file.cc)
target_link_libraries(corelib_files PUBLIC corelib_err corelib_lists platform)
target_link_libraries(corelib INTERFACE corelib_files)

set(corelib_files_tests
  tests/kv_test.cc tests/section_test.cc tests/lock_test.cc tests/file_test.cc tests/file_copy_test.cc)
updater_add_test(corelib_files_test SOURCES ${corelib_files_tests} LIBS corelib_files)
if(TARGET corelib_files_test)
  # The tests reach the file rewrite's fault seam.
  target_include_directories(corelib_files_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()
