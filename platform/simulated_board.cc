#include "platform/simulated_board.h"

namespace platform {
namespace {

// Constant-initialised, so a simulator that installs itself from a static initializer of
// another library finds it ready.
SimulatedBoard* installed = nullptr;

}  // namespace

SimulatedBoard* InstalledSimulatedBoard() { return installed; }

void InstallSimulatedBoard(SimulatedBoard* board) { installed = board; }

}  // namespace platform
