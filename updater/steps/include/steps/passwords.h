/* Stored password steps: bring service passwords stored in plain text or in the legacy encoding
 * into the current form (corelib/nlibc_crypt.h), and drop system accounts from the SMB password
 * file. Each returns 0 or -1. */
#ifndef STEPS_PASSWORDS_H
#define STEPS_PASSWORDS_H

#ifdef __cplusplus
extern "C" {
#endif

int UpdateEventPassCrypt(void);
int UpdateEventPassReencrypt(void);
int UpdateSmsPassReencrypt(void);
int UpdateDDNSPassCrypt(void);
int UpdateSmbPasswd(void);

#ifdef __cplusplus
}
#endif

#endif /* STEPS_PASSWORDS_H */
