/*
 * Defines the run-wide variables with their start values, and UPDTGlobalsReset, which sets them
 * back. The volume is reset from paths::kDefaultUpdateVolume. The static_assert ensures that this
 * copy, terminator included, fits gUpdateVolume.
 */
#include "updater/globals.h"

#include <cstring>

#include "platform/paths.h"

extern "C" {

char gUpdateVolume[UPDT_VOLUME_SIZE] = "/volume1";
char gUpdaterDir[UPDT_DIR_SIZE] = "";
int gGroupUpdate = 0;
int gNetworkInstall = 0;
int gSkipPackageCheck = 0;
int gDecompressPackage = 0;
char gszConfigStage[UPDT_STAGE_WORD_SIZE] = "";
char gszConfigVersionFile[UPDT_VERSION_FILE_SIZE] = "";
char gcUpdateStage = 'A';

void UPDTGlobalsReset(void) {
  static_assert(sizeof paths::kDefaultUpdateVolume <= sizeof gUpdateVolume);
  memcpy(gUpdateVolume, paths::kDefaultUpdateVolume, sizeof paths::kDefaultUpdateVolume);
  gUpdaterDir[0] = '\0';
  gGroupUpdate = 0;
  gNetworkInstall = 0;
  gSkipPackageCheck = 0;
  gDecompressPackage = 0;
  memset(gszConfigStage, 0, sizeof gszConfigStage);
  memset(gszConfigVersionFile, 0, sizeof gszConfigVersionFile);
  gcUpdateStage = 'A';
}

}  // extern "C"
