# The stored-password steps' parsers: Base64 and the password cipher's stored form, and the SMB
# password file filter.
updater_add_fuzzer(steps_passwords_base64_fuzz SOURCES steps_passwords_base64_fuzz.cc LIBS corelib_crypt)
updater_add_fuzzer(steps_passwords_smbpasswd_fuzz SOURCES steps_passwords_smbpasswd_fuzz.cc
  LIBS updater_steps_passwords platform)
