/* Whether the package folder may be used: its MANIFEST, the signature over it by a key
 * installed under "/etc.defaults/updater/keys", and the files the update uses (see
 * trust/package_check.h for the policy). */
#ifndef UPDATER_PACKAGE_TRUST_H
#define UPDATER_PACKAGE_TRUST_H

#ifdef __cplusplus
extern "C" {
#endif

/* The system update's check of `dir` (its working folder, a real path), before anything is
 * changed. 0 when the package may be used, and then the manifest's digests are what the flash
 * copy and the package move compare against; else UPDT_ERR_PACKAGE_TRUST (11), after the
 * update-log line "The package is not signed by a trusted key" or "The package does not match
 * its manifest" and a log line with the file and the reason. */
int UPDTPackageTrustCheck(const char* dir);

/* `updater --verify DIR`: the same check of the folder DIR (a system path), reported on
 * standard output and in syslog only; changes nothing. 0 or UPDT_ERR_PACKAGE_TRUST. */
int UPDTVerifyPackage(const char* dir);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_PACKAGE_TRUST_H */
