# libsodium (Ed25519, BLAKE2b, SHA-256) as the imported target sodium::sodium.
# Found with find_path/find_library, so a cross build points it at its own copy through the
# toolchain file (CMAKE_FIND_ROOT_PATH, or SODIUM_INCLUDE_DIR and SODIUM_LIBRARY set there).
if(NOT TARGET sodium::sodium)
  find_path(SODIUM_INCLUDE_DIR sodium.h)
  find_library(SODIUM_LIBRARY NAMES sodium libsodium.a)
  if(NOT SODIUM_INCLUDE_DIR OR NOT SODIUM_LIBRARY)
    message(FATAL_ERROR "libsodium not found (Debian: libsodium-dev; scripts/deps.sh installs it)")
  endif()
  add_library(sodium::sodium UNKNOWN IMPORTED)
  set_target_properties(sodium::sodium PROPERTIES
    IMPORTED_LOCATION ${SODIUM_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${SODIUM_INCLUDE_DIR})
endif()
