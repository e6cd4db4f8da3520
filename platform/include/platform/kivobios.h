// The board's management device "/dev/kivobios".
//
// On the board it is a character device driven by read requests of type 'K'. In a sandbox
// ("/dev/kivobios" a regular file) the file holds the answers the simulated board gives, one
// "<request name>=<decimal value>" per line; a request without a line fails with ENOTTY.
#pragma once

namespace platform {

// Asks whether the board supports expansion units (request 'K' 0x29, 4-byte answer).
// 0 with *answer filled, or -1 with errno set.
int KivoBiosEunitSupport(int* answer);

}  // namespace platform
