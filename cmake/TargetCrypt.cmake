# libcrypt for the target build. Debian carries no PowerPC build of libcrypt (libxcrypt) for
# cross compiling, but ships its sources (libxcrypt-source, /usr/src/libxcrypt). The programs
# only use crypt_r with the traditional DES form, so the target build compiles that one hash of
# libxcrypt into a static `crypt` library; the headers its configure step would generate are in
# cmake/xcrypt/ (crypt.h is made from the shipped crypt.h.in).
set(UPDATER_XCRYPT_SOURCE /usr/src/libxcrypt CACHE PATH "libxcrypt sources (Debian libxcrypt-source)")
set(xcrypt_lib ${UPDATER_XCRYPT_SOURCE}/lib)
if(NOT EXISTS ${xcrypt_lib}/crypt-des.c)
  message(FATAL_ERROR "The target build needs the libxcrypt sources in ${UPDATER_XCRYPT_SOURCE}: "
                      "apt-get install libxcrypt-source")
endif()

set(xcrypt_gen ${CMAKE_BINARY_DIR}/xcrypt/include)
set(BEGIN_DECLS "#include <sys/cdefs.h>\n\n__BEGIN_DECLS")
set(END_DECLS "__END_DECLS")
set(DEFAULT_PREFIX_ENABLED 0)
set(XCRYPT_VERSION_MAJOR 4)
set(XCRYPT_VERSION_MINOR 4)
set(XCRYPT_VERSION_STR "4.4")
configure_file(${xcrypt_lib}/crypt.h.in ${xcrypt_gen}/crypt.h @ONLY)

add_library(crypt STATIC
  ${xcrypt_lib}/crypt.c ${xcrypt_lib}/crypt-des.c ${xcrypt_lib}/alg-des.c
  ${xcrypt_lib}/alg-des-tables.c ${xcrypt_lib}/util-base64.c
  ${xcrypt_lib}/util-make-failure-token.c ${xcrypt_lib}/util-xbzero.c
  ${xcrypt_lib}/util-xstrcpy.c)
target_compile_definitions(crypt PRIVATE HAVE_CONFIG_H IN_LIBCRYPT)
target_compile_options(crypt PRIVATE -w)
target_include_directories(crypt PRIVATE ${CMAKE_SOURCE_DIR}/cmake/xcrypt ${xcrypt_lib})
target_include_directories(crypt SYSTEM PUBLIC ${xcrypt_gen})
