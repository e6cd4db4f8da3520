/* Run-wide state of one updater run: set up by the program's entry from the command line and
 * read by the run modes. One process, one thread, one run. */
#ifndef UPDATER_GLOBALS_H
#define UPDATER_GLOBALS_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  UPDT_VOLUME_SIZE = 32,        /* gUpdateVolume, so paths are cut to 31 characters */
  UPDT_DIR_SIZE = 256,          /* gUpdaterDir */
  UPDT_STAGE_WORD_SIZE = 64,    /* the -c stage word */
  UPDT_VERSION_FILE_SIZE = 128  /* the -p version file path */
};

/* The update volume (-v, -r) or, for -d, the updater directory to check; "/volume1" by default. */
extern char gUpdateVolume[UPDT_VOLUME_SIZE];
/* Folder of the updater program and of the patch files; the system update's working directory. */
extern char gUpdaterDir[UPDT_DIR_SIZE];
/* -g: a group update. */
extern int gGroupUpdate;
/* Set when "/initrd" does not exist: the updater runs from the network installer. */
extern int gNetworkInstall;
/* -r: skip the package checks, the package move and the system migration image backup. */
extern int gSkipPackageCheck;
/* -x: always decompress hda1.tgz, never move it. */
extern int gDecompressPackage;
/* -c stage word and -p version file of the configuration-upgrade mode ("" when not given). */
extern char gszConfigStage[UPDT_STAGE_WORD_SIZE];
extern char gszConfigVersionFile[UPDT_VERSION_FILE_SIZE];
/* Letter of the current update stage: 'A' analysis, 'P' flash, 'C' package and configuration,
 * 'R' done. The first field of every progress value. */
extern char gcUpdateStage;

/* Puts every variable above back to its state at program start ("/volume1", empty strings,
 * flags cleared, stage 'A'). */
void UPDTGlobalsReset(void);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_GLOBALS_H */
