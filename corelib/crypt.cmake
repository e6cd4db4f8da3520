# Base64 and the reversible password cipher (crypt(3)'s DES form from libcrypt derives its key).
updater_add_library(corelib_crypt crypt_base64.cc crypt_cipher.cc crypt_key.cc)
target_link_libraries(corelib_crypt PUBLIC corelib_err corelib_files platform crypt)
target_link_libraries(corelib INTERFACE corelib_crypt)
updater_add_test(corelib_crypt_test SOURCES tests/crypt_test.cc LIBS corelib_crypt)
