#include "progress.h"

#include "flash/write.h"
#include "updater/status.h"

int64_t gFlashBytesTotal;
int64_t gFlashBytesDone;

namespace {
UPDTFlashProgressSink gSink = nullptr;
}

extern "C" void UPDTFlashSetProgressSink(UPDTFlashProgressSink sink) { gSink = sink; }

namespace flash {

void Progress(int value) {
  if (gSink) gSink('P', value);
  else UPDTProgressSet('P', value);
}

void ReportBytes() {
  if (gFlashBytesTotal == 0) return;
  Progress(static_cast<int>(60 + (gFlashBytesDone * 40) / gFlashBytesTotal));
}

}  // namespace flash
