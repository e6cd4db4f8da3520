/* String lists (corelib/nlibc_list.h) stored as single records of a record database. */
#ifndef RECORDS_LIST_DB_H
#define RECORDS_LIST_DB_H

#include "corelib/nlibc_list.h"
#include "records/nlibc_bdb.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stores the packed list (NLIBCListDBPack, its capacity in bytes) under the name upper-cased
 * (Unicode), prefixed with '#' when isMarker is set, the NUL counted in the key. 0 or -1:
 * 0x0D00 missing argument, 0x0200 no memory, or the record layer's codes. */
int NLIBCListDBSet(PNLIBC_BDB pBdb, const char* szName, const NLIBC_SZLIST* pList, int isMarker);

#ifdef __cplusplus
}
#endif

#endif /* RECORDS_LIST_DB_H */
