/* The system archive on the update volume, checked and recorded for the installer of the next
 * boot: after hda1.tgz was moved to "<volume>/KivoUpgrade.tar.gz" or decompressed to
 * "<volume>/KivoUpgrade.tar", the archive is compared with the package's manifest and its
 * SHA-256 is written beside it as "<volume>/KivoUpgrade.sha256" ("<hex>  <name>", the form
 * sha256sum -c reads). Only for a package whose checked manifest lists hda1.tgz; without one
 * nothing is read or written. */
#ifndef UPDATER_ARCHIVE_DIGEST_H
#define UPDATER_ARCHIVE_DIGEST_H

#ifdef __cplusplus
extern "C" {
#endif

/* `dir` the package folder (as the manifest was checked), `volume` the update volume (a system
 * path), `moved` 1 for "KivoUpgrade.tar.gz", 0 for "KivoUpgrade.tar". 0, or -1 after a log line
 * when the archive does not match the manifest or the digest cannot be written (the digest file
 * is then removed). */
int UPDTArchiveDigestRecord(const char* dir, const char* volume, int moved);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_ARCHIVE_DIGEST_H */
