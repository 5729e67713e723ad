// The contract every long operation (copy, sync, compare, folder size, thumbnails)
// keeps: it checks a cancel token between items and, when asked to stop, ends with
// the one cancellation error that callers tell apart from real failures. What was
// done before the stop stays done; the caller decides whether to report it as partial.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/error.h"

namespace oc {

// A view of the process-wide flag that stops one kind of work (dirSizeCancelled,
// copyCancelled, ...). A token without a flag never cancels. The pause flag and the
// progress counters of the copy engine join this struct when the copy engine does.
struct CancelToken {
  const std::atomic<int32_t>* flag = nullptr;

  bool cancelled() const { return flag && flag->load(std::memory_order_relaxed) != 0; }
};

// The text of the cancellation error; the page and the sync run know it by this text.
inline constexpr const char* kCancelledText = "Sync abgebrochen";

inline Error cancelledError() { return Error{kCancelledText, ErrCode::Cancelled, 0}; }
inline bool isCancelled(const Error& e) { return e.code == ErrCode::Cancelled; }

}  // namespace oc
