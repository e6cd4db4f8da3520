// Progress reports of the flash write, through the replaceable sink. Private to the library.
#pragma once

namespace flash {

// Sends ('P', value) to the sink.
void Progress(int value);

// ('P', 60 + 40 x gFlashBytesDone / gFlashBytesTotal); nothing while the total is 0. After a
// chunk (`always` false) a value equal to the one last sent is not sent again: the progress file
// would only be rewritten with the same bytes, once per 16 KiB.
void ReportBytes(bool always = false);

}  // namespace flash
