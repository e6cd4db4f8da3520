// Helpers shared by the share files of this library.
#pragma once

#include <string>
#include <string_view>

#include "records/kivo_share.h"

namespace records {

// Database key of a share name: the name upper-cased (UTF-8), at most 491 bytes, and its NUL.
// False (error record set) when the name cannot be upper-cased.
bool ShareKey(const char* name, std::string* key);

// ShareAllocFromConf with the model's "support_usb_volume" already read.
PKIVOSHARE ShareFromConf(const char* name, KIVO_SHARE_CONF_GET get, void* ctx, bool supportUsbVolume);

// The model's "support_usb_volume" is "yes".
bool SupportUsbVolume();

// True for the reserved sections "global", "home" and "printers" (any case).
bool IsReservedSection(std::string_view name);

// The share lock: shared for readers, exclusive for writers, non-blocking, retried for about
// 5 seconds (0x0400 on failure). Holds nest within one process.
int ShareLock(bool exclusive);
int ShareUnlock();

}  // namespace records
