/* Base64 and the reversible password cipher.
 *
 * Stored service passwords are kept in the "current form": the bytes of the text passed through
 * KIVOBufCrypt, then Base64 (standard alphabet, "=" fill, no line breaks). Every component of the
 * system uses the same key material (see NLIBCryptKeyMaterialGet), so what one encrypts every
 * other can decrypt. */
#ifndef CORELIB_NLIBC_CRYPT_H
#define CORELIB_NLIBC_CRYPT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the shared result area of KIVOEncodingBase64Encode. */
#define KIVO_BASE64_RESULT_SIZE 3072

/* Encodes `len` bytes into one shared 3072-byte result area (zero-filled first) and returns it.
 * With `stopAtZero` set, encoding stops before any 3-byte group whose first byte is zero.
 * The area is overwritten by the next call. Returns NULL (0x0D00 bad arguments, 0x0100 when the
 * text would not fit the area with its terminating zero). */
char* KIVOEncodingBase64Encode(const unsigned char* data, int len, int stopAtZero);

/* Decodes `len` characters of `text` in groups of four, stopping at the first character outside
 * the alphabet ("=" ends the data). *outLen holds the capacity of `out` on entry (0 or less: the
 * caller guarantees len/4*3+3 bytes) and the number of decoded bytes on return.
 * Returns 0 when the whole text was consumed, -1 otherwise (0x4000 malformed text, 0x0100 output
 * too small, 0x0D00 bad arguments). */
int KIVOEncodingBase64Decode(const char* text, int len, unsigned char* out, int* outLen);

/* The rotor cipher: transforms `len` bytes of `in` into `out` (they may be the same buffer).
 * The same call encrypts and decrypts. Returns 0, or -1 (0x0D00 bad arguments, 0x0A00 when the
 * key cannot be derived). */
int KIVOBufCrypt(const unsigned char* in, unsigned char* out, int len);

/* KIVOBufCrypt of the bytes of `text` (without its zero) into `out`, which then gets a
 * terminating zero. The text's length must be below `size`. Returns 0 or -1. Note that the
 * result may hold zero bytes before its end. */
int KIVOStrCrypt(const char* text, char* out, int size);

/* Current form of `plain` into `out` (zero-filled first): needs size >= ceil(L/3)*4 + 1.
 * Returns `out`, or NULL (0x0D00, 0x0100, 0x0200). */
char* NLIBCryptSzEncrypt(const char* plain, char* out, int size);

/* Inverse of NLIBCryptSzEncrypt: needs size >= ceil(L/4)*3 + 1 for an encoded text of L
 * characters. Returns `out`, or NULL (0x0D00, 0x0100, 0x0200, 0x4000 malformed text). */
char* NLIBCryptSzDecrypt(const char* encoded, char* out, int size);

/* The cipher's key material: the text and two-character salt given to crypt(3). Defaults are
 * built in; "key_text" and "key_salt" of the cipher settings file override them. Returns 0, or -1
 * when the salt is not two characters of crypt(3)'s salt alphabet. Buffers: text 64, salt 3. */
int NLIBCryptKeyMaterialGet(char* text, int textSize, char* salt, int saltSize);

#ifdef __cplusplus
}
#endif

#endif /* CORELIB_NLIBC_CRYPT_H */
