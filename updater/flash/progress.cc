/*
 * Turns flash byte counts into progress values from 60 to 100 for the installed sink, or the
 * status module when none is set.
 */
#include "progress.h"

#include "flash/write.h"
#include "updater/status.h"

int64_t gFlashBytesTotal;
int64_t gFlashBytesDone;

namespace {
UPDTFlashProgressSink gSink = nullptr;
int gLastSent = -1;
}

extern "C" void UPDTFlashSetProgressSink(UPDTFlashProgressSink sink) { gSink = sink; }

namespace flash {

void Progress(int value) {
  gLastSent = value;
  if (gSink) gSink('P', value);
  else UPDTProgressSet('P', value);
}

void ReportBytes(bool always) {
  if (gFlashBytesTotal == 0) return;
  // 512 of 2048 bytes gives 60 + 20480 / 2048 = 70.
  int value = static_cast<int>(60 + (gFlashBytesDone * 40) / gFlashBytesTotal);
  if (always || value != gLastSent) Progress(value);
}

}  // namespace flash
