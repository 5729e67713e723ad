// Process-wide state of the sync run, read by the window before it closes.
#pragma once

#include <atomic>
#include <cstdint>

namespace oc {

inline std::atomic<int32_t> syncRunning{0};    // a sync run is applying its actions
inline std::atomic<int32_t> syncCancelled{0};  // the run stops at its next check

}  // namespace oc
