# String lists, string hashes and the string helpers around them (UTF-8 upper-casing and the
# case-insensitive list order through ICU).
updater_add_library(corelib_lists
  list.cc list_sort.cc list_join.cc list_pack.cc list_strget.cc hash.cc hash_file.cc list_unicode.cc)
if(UPDATER_TARGET_BUILD)
  # Static ICU of scripts/target-deps.sh: its data is a library of its own, linked last.
  find_package(ICU REQUIRED COMPONENTS uc i18n data)
  target_link_libraries(corelib_lists PUBLIC corelib_err PRIVATE ICU::i18n ICU::uc ICU::data)
else()
  find_package(ICU REQUIRED COMPONENTS uc i18n)
  target_link_libraries(corelib_lists PUBLIC corelib_err PRIVATE ICU::i18n ICU::uc)
endif()
target_link_libraries(corelib INTERFACE corelib_lists)

updater_add_test(corelib_lists_test SOURCES tests/list_test.cc tests/hash_test.cc LIBS corelib_lists)
