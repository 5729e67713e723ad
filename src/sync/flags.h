// Process-wide state of sync work: the run's flags, read by the window before it
// closes, and the stop flag of the tree walks that sync compare and folder compare
// share.
#pragma once

#include <atomic>
#include <cstdint>

namespace oc {

inline std::atomic<int32_t> syncRunning{0};    // a sync run is applying its actions
inline std::atomic<int32_t> syncCancelled{0};  // the run stops at its next check
inline std::atomic<int32_t> scanCancel{0};     // the running tree walks stop at their next entry

}  // namespace oc
