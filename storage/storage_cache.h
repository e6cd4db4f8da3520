// The per-process answers of the storage queries (RAID support, port masks, expansion-unit
// support). Tests forget them between cases; nothing else does.
#pragma once

namespace storage {
void ForgetCachedAnswers();
}  // namespace storage
