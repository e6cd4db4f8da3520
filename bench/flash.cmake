# Writing and verifying a 32 MiB image through the flash library on the simulated chip, beside
# dd bs=16k plus cmp of the same bytes on the same file system, and the copy loop's SHA-256 alone.
updater_add_bench(flash_bench SOURCES flash_bench.cc LIBS updater_flash updater_trust boardsim platform)
