// The log of sync runs: one file per run with a line for each step done and each
// failure, in a folder of the configuration; the newest kRunLogsKept stay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "sync/syncapply.h"

namespace oc {

inline constexpr size_t kRunLogsKept = 20;

// Writes the log of one run into `folder` (made when missing) as
// "sync-<UTC time>.log" and removes the oldest beyond kRunLogsKept. Returns its path.
Result<std::string> writeRunLog(const std::string& folder, const SyncParams& params, const SyncApplyResult& run,
                                int64_t startedUnix);

// The newest log in `folder`, "" when there is none.
std::string newestRunLog(const std::string& folder);

}  // namespace oc
