/*
 * Copies a FileReader into a FileWriter in one of two ways: plainly, filling one pooled buffer and
 * writing it on the calling thread, or pipelined, where a reader thread fills a fixed set of
 * buffers while the calling thread writes the filled ones, so reading and writing overlap. Both
 * check the stop flag between chunks and report each written chunk's byte count.
 */
#include "transfer/streamcopy.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace oc {
namespace {

// Reusable 1 MiB buffers, so that thousands of small files cause no allocation.
class BufferPool {
 public:
  std::unique_ptr<char[]> take() {
    std::lock_guard lock(mu_);
    // An empty pool allocates a fresh buffer; buffers come back through give().
    if (free_.empty()) return std::unique_ptr<char[]>(new char[kPlainChunk]);
    auto b = std::move(free_.back());
    free_.pop_back();
    return b;
  }
  void give(std::unique_ptr<char[]> b) {
    std::lock_guard lock(mu_);
    // At most kKeep (8) buffers are kept; any buffer given back beyond that is freed when `b` goes
    // out of scope.
    if (free_.size() < kKeep) free_.push_back(std::move(b));
  }

 private:
  static constexpr size_t kKeep = 8;
  std::mutex mu_;
  std::vector<std::unique_ptr<char[]>> free_;
};

BufferPool& copyBufPool() {
  static BufferPool pool;
  return pool;
}

struct Filled {
  size_t buffer;
  size_t len;
};

// Reads into `buf` until it is full, the source ends (`end`), it fails, or
// `abandon` answers true between two reads.
template <class Abandon>
Result<size_t> fill(FileReader& src, char* buf, size_t cap, bool& end, Abandon abandon) {
  size_t got = 0;
  while (got < cap) {
    if (abandon()) break;
    auto n = src.read(buf + got, cap - got);
    if (!n) {
      if (got > 0) return got;  // hand on what came; the error follows on the next read
      return std::unexpected(n.error());
    }
    if (*n == 0) {
      end = true;
      break;
    }
    got += *n;
  }
  return got;
}

Status copyPlain(FileWriter& dst, FileReader& src, const CopyProgress& progress, const CopyCtl& ctl) {
  auto buf = copyBufPool().take();
  Status result;
  for (;;) {
    if (ctl.stop()) {
      result = std::unexpected(errCancelled());
      break;
    }
    bool end = false;
    // The plain copy never abandons a fill early, so cancellation is seen only between full
    // buffers.
    auto n = fill(src, buf.get(), kPlainChunk, end, [] { return false; });
    if (!n) {
      result = std::unexpected(n.error());
      break;
    }
    if (*n > 0) {
      if (result = dst.write(buf.get(), *n); !result) break;
      if (progress) progress(static_cast<int64_t>(*n));
    }
    if (end) break;
  }
  // The buffer returns to the pool on every way out of the loop, including a cancel or a failed
  // read or write.
  copyBufPool().give(std::move(buf));
  return result;
}

Status copyPipelined(FileWriter& dst, FileReader& src, const CopyProgress& progress, const CopyCtl& ctl) {
  std::vector<std::unique_ptr<char[]>> buffers;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<size_t> freeQ;
  std::deque<Filled> filledQ;
  bool filledClosed = false;
  bool done = false;
  std::optional<Error> readError;
  // Each buffer index is either queued in freeQ or filledQ or held by one thread, so reading can
  // run at most kPipelinedBuffers chunks ahead of writing.
  for (size_t i = 0; i < kPipelinedBuffers; ++i) {
    buffers.emplace_back(new char[kPipelinedChunk]);
    freeQ.push_back(i);
  }

  std::thread reader([&] {
    for (;;) {
      size_t b;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return done || !freeQ.empty(); });
        if (done) break;
        b = freeQ.front();
        freeQ.pop_front();
      }
      bool end = false;
      // The fill gives up between reads once the writer has set `done`, so a cancel or write error
      // need not wait for a full chunk.
      auto n = fill(src, buffers[b].get(), kPipelinedChunk, end, [&] {
        std::lock_guard lock(mu);
        return done;
      });
      std::lock_guard lock(mu);
      if (!n) {
        readError = n.error();
        break;
      }
      if (done) break;
      if (*n > 0) {
        filledQ.push_back({b, *n});
        cv.notify_all();
      }
      if (end) break;
    }
    std::lock_guard lock(mu);
    filledClosed = true;
    cv.notify_all();
  });

  Status result;
  for (;;) {
    Filled f;
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return filledClosed || !filledQ.empty(); });
      // The queue is drained before the closed flag ends the loop, so every chunk read before the
      // end or a read error is still written.
      if (filledQ.empty()) break;  // closed and drained
      f = filledQ.front();
      filledQ.pop_front();
    }
    // The stop is checked after taking a chunk, and that chunk is then not written.
    if (ctl.stop()) {
      result = std::unexpected(errCancelled());
      break;
    }
    if (result = dst.write(buffers[f.buffer].get(), f.len); !result) break;
    if (progress) progress(static_cast<int64_t>(f.len));
    std::lock_guard lock(mu);
    freeQ.push_back(f.buffer);
    cv.notify_all();
  }
  {
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  }
  // The reader still uses the source and the buffers: the caller may close the
  // source only after this.
  reader.join();
  // A cancel or write error is reported before any read error; a read error surfaces only after
  // every chunk read before it was written.
  if (!result) return result;
  if (readError) return std::unexpected(*readError);
  return {};
}

}  // namespace

Status copyStream(FileWriter& dst, FileReader& src, bool pipelined, const CopyProgress& progress, const CopyCtl& ctl) {
  return pipelined ? copyPipelined(dst, src, progress, ctl) : copyPlain(dst, src, progress, ctl);
}

}  // namespace oc
