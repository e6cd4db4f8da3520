# The bootloader's FIS directory as the flash update reads it: any bytes in the directory's
# partition must be read, looked up and planned without harm.
updater_add_fuzzer(flash_fis_fuzz SOURCES flash_fis_fuzz.cc LIBS updater_flash boardsim platform)
