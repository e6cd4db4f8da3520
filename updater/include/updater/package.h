/* The patch package: may it be applied here (versions, model, room), and putting it onto the
 * update volume for the next boot. */
#ifndef UPDATER_PACKAGE_H
#define UPDATER_PACKAGE_H

#include "updater/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the package's VERSION from gUpdaterDir into *patchVersion and checks the system
 * partition's room, the installed version, the model and the data volumes' room; in a network
 * installation also the system on the disk (mounted at "/tmpRoot" for the check). 0, or an exit
 * code: 5, 6, 7, 8, 9, 10, 12, 13, 16 or 20. */
int CheckPackageSize(int networkInstall, PatchVersion* patchVersion);

/* Puts the package of `dir` onto `volume`: hda1.tgz decompressed to "KivoUpgrade.tar" (always
 * with decompress = 1, else when the volume has room for the three sizes plus 10240 KB) or moved
 * to "KivoUpgrade.tar.gz"; then "packages" to "KivoUpgradePackages" and "indexdb.tgz" to
 * "KivoUpgradeIndexdb.tgz". 0, or -1 after removing what it left on the volume. */
int UPDTMovePackage(const char* dir, const char* volume, const PatchVersion* patchVersion, int decompress);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_PACKAGE_H */
