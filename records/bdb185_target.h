// The target build has no Berkeley DB 1.85 library (Debian carries no PowerPC build of it): the
// 4.4BSD btree interface that bdb.cc is written against is declared here, and dbopen (in
// bdb185_target.cc) refuses every database, so every record database fails to open there.
#pragma once

#include <cstddef>
#include <sys/types.h>

extern "C" {

enum { R_CURSOR = 1, R_FIRST = 3, R_LAST = 6, R_NEXT = 7, R_PREV = 9, R_DUP = 1 };

typedef enum { DB_BTREE, DB_HASH, DB_RECNO } DBTYPE;

typedef struct {
  void* data;
  size_t size;
} DBT;

typedef struct __db {
  DBTYPE type;
  int (*close)(struct __db*);
  int (*del)(const struct __db*, const DBT*, unsigned);
  int (*get)(const struct __db*, const DBT*, DBT*, unsigned);
  int (*put)(const struct __db*, DBT*, const DBT*, unsigned);
  int (*seq)(const struct __db*, DBT*, DBT*, unsigned);
  int (*sync)(const struct __db*, unsigned);
  void* internal;
  int (*fd)(const struct __db*);
} DB;

typedef struct {
  unsigned long flags;
  unsigned cachesize;
  int maxkeypage;
  int minkeypage;
  unsigned psize;
  int (*compare)(const DBT*, const DBT*);
  size_t (*prefix)(const DBT*, const DBT*);
  int lorder;
} BTREEINFO;

}  // extern "C"
