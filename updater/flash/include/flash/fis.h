/* The bootloader's FIS directory entry, exactly as it lies in flash: 256 bytes, integers 32-bit
 * big-endian (the board's byte order). Read the integers with FISEntryValue so the code gives the
 * same answer on the board and on this machine. */
#ifndef FLASH_FIS_H
#define FLASH_FIS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FIS_ENTRY {
  char name[16];                  /* NUL-terminated, unless all 16 bytes are used */
  unsigned char flash_base[4];    /* absolute flash address of the partition */
  unsigned char mem_base[4];
  unsigned char size[4];          /* partition size in bytes */
  unsigned char entry_point[4];
  unsigned char data_length[4];   /* bytes of image data held */
  unsigned char rest[220];        /* not interpreted */
} FIS_ENTRY;

enum { FIS_ENTRY_SIZE = 256 };

/* The value of one big-endian field of an entry. */
uint32_t FISEntryValue(const unsigned char field[4]);

/* Copies the entry's name (at most 16 characters) into `out` (17 bytes) with a NUL. */
void FISEntryName(const FIS_ENTRY* entry, char out[17]);

#ifdef __cplusplus
}
#endif

#endif /* FLASH_FIS_H */
