// The flash stage of a system update, on its own: what the update driver runs between the MTD
// driver buffer request and the package move, for trying a patch folder's images on a chip.
#pragma once

#include <string>

namespace flashsim {

// Runs the bootloader script step, reads the FIS directory, plans, backs up, writes (rolling
// back on failure) and removes the backup, in `patch_dir`. Returns 0 or the update's exit code
// for the step that failed (15 backup, 18 directory, 19 plan or script, 20 write, 23 buffer).
int RunFlashStage(const std::string& patch_dir);

}  // namespace flashsim
