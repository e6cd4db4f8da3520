// The per-process answers of the storage queries (RAID support, port masks, expansion-unit
// support) are kept for the life of the process, as on the appliance. Tests that change the
// machine between cases in one process forget them with this.
#pragma once

namespace storage {
void ForgetCachedAnswers();
}  // namespace storage
