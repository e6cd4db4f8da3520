/* The interfaces compiled in: crypt_r only (static library, no symbol versions). */
#define INCLUDE_crypt_r 1
#define SYMVER_crypt_r symver_nop()
