/* Log conversion: the event logs that older builds kept as ring files of packed records
 * ("/var/log/<name>.log") become text files ("/var/log/kivolog/<name>.log"), one line per
 * record with the event's message text from the event text catalogue. */
#ifndef STEPS_LOGS_H
#define STEPS_LOGS_H

#include <stdio.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The migration step: converts every ring file that exists and removes it. 0, or -1 when the
 * text log folder cannot be made. */
int UpdateLogToText(void);

/* Writes the line of one record body of `len` bytes (nothing for a body that runs short or
 * whose event has no message). Always 0. */
int UpdateLogRecordToText(FILE* out, const unsigned char* body, int len);

/* The event's message template from the catalogue of `lang`, with "@1".."@4" replaced by the
 * given, non-empty parameters. Newly allocated (free()), or null when there is none. */
char* LogEventTextGet(unsigned long eventId, const char* lang, const char* p1, const char* p2, const char* p3,
                      const char* p4);

/* The time as "%Y/%m/%d %H:%M:%S" in local time, in a buffer shared by every call. */
const char* LogTimeText(time_t t);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string_view>
#include <vector>

namespace steps {

// The record bodies of a ring file's bytes, oldest first. Reads only what lies inside `file`:
// a truncated header gives none; a length below 2, a zero length or one that runs past the
// file ends a run of records.
std::vector<std::string_view> RingLogRecords(std::string_view file);

// Forgets the cached event templates (tests).
void LogEventCacheReset();

}  // namespace steps
#endif

#endif /* STEPS_LOGS_H */
