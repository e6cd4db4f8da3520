/* What libxcrypt's configure step finds on the target (glibc, PowerPC, gcc). */
#define HAVE_SYS_TYPES_H 1
#define HAVE_SYS_CDEFS_H 1
#define HAVE_ENDIAN_H 1
#define HAVE_SYS_PARAM_H 1
#define HAVE_UNISTD_H 1
#define HAVE_FCNTL_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_CDEFS_THROW 1
#define HAVE_STATIC_ASSERT_IN_ASSERT_H 1
#define HAVE_MAX_ALIGN_T 1
#define HAVE_EXPLICIT_BZERO 1
#define ENABLE_FAILURE_TOKENS 1
#define ENABLE_OBSOLETE_API 0
/* Worked out by the preprocessor from gcc's predefined byte-order macros, so a big-endian PowerPC
   build gets BIG 1 and LITTLE 0, a little-endian one the reverse; PDP stays 0. */
#define ENDIANNESS_IS_BIG (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
#define ENDIANNESS_IS_LITTLE (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
#define ENDIANNESS_IS_PDP 0
#include <stdalign.h>
