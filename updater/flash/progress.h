// Progress reports of the flash write, through the replaceable sink. Private to the library.
#pragma once

namespace flash {

// Sends ('P', value) to the sink.
void Progress(int value);

// ('P', 60 + 40 x gFlashBytesDone / gFlashBytesTotal); nothing while the total is 0.
void ReportBytes();

}  // namespace flash
