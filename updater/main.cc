/*
 * The process entry: UPDTMain's result becomes the exit status.
 */
#include "updater/run_modes.h"

int main(int argc, char** argv) { return UPDTMain(argc, argv); }
