# Cross build for the appliance's CPU: 32-bit big-endian PowerPC, run under qemu-ppc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)
# The libraries Debian has no PowerPC build of (ICU, Berkeley DB 1.85, SQLite, libsodium) are
# cross-built by scripts/target-deps.sh, one prefix each; it prints the list for
# UPDATER_TARGET_PREFIXES (";"-separated).
set(UPDATER_TARGET_PREFIXES "" CACHE STRING "Prefixes of the cross-built libraries (scripts/target-deps.sh)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES UPDATER_TARGET_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/powerpc-linux-gnu ${UPDATER_TARGET_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static programs need no target sysroot at run time; their stack is never executable, whatever
# an object without a stack note would imply.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,-z,noexecstack")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-ppc)
