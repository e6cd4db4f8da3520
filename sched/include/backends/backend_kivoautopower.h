/* The power backend: power-on and power-off times of "/etc/power_sched.conf" shown as tasks,
 * made effective through crontab (power off) and the board firmware (power on). */
#ifndef SCHED_BACKEND_KIVOAUTOPOWER_H
#define SCHED_BACKEND_KIVOAUTOPOWER_H

#include "backend.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  unsigned char enabled;  /* 1 = active */
  unsigned char weekdays; /* bit i = weekday i, 0 = Sunday */
  unsigned char hour;
  unsigned char minute;
} KIVO_POWER_SCHED, *PKIVO_POWER_SCHED;

#define KIVO_POWER_ON 0
#define KIVO_POWER_OFF 1
#define KIVO_POWER_SCHED_MAX 100

/* Firmware record of the power-on times (native byte order, 308 bytes). */
typedef struct __attribute__((packed)) {
  unsigned int count;
  unsigned int flag;
  unsigned char slots[KIVO_POWER_SCHED_MAX][3]; /* minute, hour, weekday set */
} KIVO_POWER_ON_RECORD;

int KIVOAutoPowerConfGet(int kind, int max, PKIVO_POWER_SCHED entries);
int KIVOAutoPowerConfSet(int kind, int count, const KIVO_POWER_SCHED* entries);
long kivoautopower_get_from_psched(const KIVO_POWER_SCHED* entry, int kind);
/* 1 when `id` can be a power task id. */
int kivoautopower_owns_id(long id);

int kivoautopower_init(const char* name, PKIVO_SCHED_BACKEND backend);
int kivoautopower_list_get(PKIVO_SCHED_TASK* head, KIVO_SCHED_FILTER filter);
int kivoautopower_get_by_id(long id, PKIVO_SCHED_TASK task);
int kivoautopower_set_by_id(long id, const KIVO_SCHED_TASK* task);
int kivoautopower_get_default(PKIVO_SCHED_TASK task);
int kivoautopower_create(PKIVO_SCHED_TASK task);
int kivoautopower_edit(PKIVO_SCHED_TASK task);
int kivoautopower_remove(long id);
int kivoautopower_run(PKIVO_SCHED_TASK task, int* status, char* comment, int size);
int kivoautopower_sync(void);

/* Building blocks of the sync, exposed for tests. */
void KIVOAutoPowerRecordBuild(const KIVO_POWER_SCHED* entries, int count,
                              KIVO_POWER_ON_RECORD* record);
/* Moves every slot from local time to UTC (time zone and daylight saving of now). */
void KIVOAutoPowerRecordToUTC(KIVO_POWER_ON_RECORD* record);
/* Sets or clears the standby (EuP) bits of the Super I/O. 0 or -1. */
int KIVOAutoPowerStandbyAdjust(void);

#ifdef __cplusplus
}
#endif

#endif /* SCHED_BACKEND_KIVOAUTOPOWER_H */
