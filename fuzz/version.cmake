# VERSION files: the patch package's, the installed system's (with its "unique"), and the version
# file of a boot stage. Any bytes must be read without harm, and what is accepted must be sound.
updater_add_fuzzer(version_files_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/version_files_fuzz.cc
  LIBS updater_core configupdate platform)
