/* The three files through which an update reports itself: the progress value polled by the web
 * installer ("/tmp/update.progress"), the sentence for the user ("extramsg" of
 * "/tmp/update.message") and the stamped update log ("/var/log/kivoupdate.log").
 *
 * Writing any of them is best effort: a failure never stops an update or changes its result. */
#ifndef UPDATER_STATUS_H
#define UPDATER_STATUS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Writes "%c:%d:      " (letter, value) over the start of the progress file, waiting briefly
 * when another process holds its lock. The result of the write is not reported. */
void UPDTProgressSet(char letter, int value);

/* Writes `text` (no newline) over the first bytes of `path` under an exclusive flock; the file is
 * created when missing and never truncated. With `wait` non-zero a busy lock is retried 20 more
 * times, 337 microseconds apart (about 7 ms). Returns 0, -1 (cannot open or create), -2 (lock
 * busy) or -3 (write failed). */
int UPDTStatusFileWrite(const char* path, const char* text, int wait);

/* Appends "<local time stamp>\t<message>" as one line to the update log. A null message does
 * nothing. The message is written literally ('%' included). */
void UPDTLogWrite(const char* message);

/* Empties the update log when it is larger than 10000 bytes; a missing log is left missing. */
void UPDTLogCheckSize(void);

/* Sets "extramsg" of the message file to `message`, as the line extramsg="<message>", replacing
 * an earlier extramsg line and keeping every other line. Returns 0, or -1 (error record set) when
 * the argument is null or the file cannot be written. */
int UPDTExtraMsgSet(const char* message);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_STATUS_H */
