/* The time server configuration "/etc/ntp.conf". */
#ifndef NETADMIN_NTP_H
#define NETADMIN_NTP_H

#ifdef __cplusplus
extern "C" {
#endif

/* With a line: replaces the first line matching `pattern` (contained, comments never match), or
 * appends the line when none matches. Without: removes the first matching line. 0, or -1
 * (logged with the error code). */
int NtpConfLineUpdate(const char* szPattern, const char* szLine);

#ifdef __cplusplus
}
#endif

#endif /* NETADMIN_NTP_H */
