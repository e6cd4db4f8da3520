/* The hashes compiled in: the traditional DES form only. */
#define INCLUDE_descrypt 1

#define crypt_descrypt_rn _crypt_crypt_descrypt_rn
extern void crypt_descrypt_rn(const char *, size_t, const char *, size_t, uint8_t *, size_t,
                              void *, size_t);
#define gensalt_descrypt_rn _crypt_gensalt_descrypt_rn
extern void gensalt_descrypt_rn(unsigned long, const uint8_t *, size_t, uint8_t *, size_t);

/* The empty prefix of length 0 makes DES the entry for a setting with no prefix, and the all-zero
   row ends the table. */
#define HASH_ALGORITHM_TABLE_ENTRIES \
  { "", 0, crypt_descrypt_rn, gensalt_descrypt_rn, 2, 0 }, \
  { 0, 0, 0, 0, 0, 0 }
