#include "compare/linediff.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string_view>

#include "compare/linearsearch.h"
#include "core/memory.h"

namespace oc {
namespace {

// Bytes the saved frontiers take once levels 0..d are stored: level d keeps the
// d + 1 diagonals -d, -d + 2, ..., d, which is all the backtrack reads of it.
size_t traceBytes(size_t d, size_t elem) { return (d + 1) * (d + 2) / 2 * elem; }

// The forward pass and the backtrack, with frontier values stored as X (16 bits
// while every x fits, else 32). An x never passes max(n, d) <= n + m. Row d of the trace is the frontier after level d;
// the backtrack at level d reads row d - 1 (the frontier before level d). Nothing
// when the frontiers would outgrow `traceBudget`.
template <class X>
std::optional<std::vector<matchBlock>> searchWith(std::span<const uint32_t> a, std::span<const uint32_t> b,
                                                  int64_t offsetA, int64_t offsetB, size_t traceBudget) {
  const int64_t n = static_cast<int64_t>(a.size());
  const int64_t m = static_cast<int64_t>(b.size());
  const int64_t max = n + m;
  std::vector<X> trace;
  std::vector<size_t> rowAt;  // where row d starts in trace
  int64_t last = -1;
  for (int64_t d = 0; d <= max && last < 0; ++d) {
    if (traceBytes(static_cast<size_t>(d), sizeof(X)) > traceBudget) return std::nullopt;
    const size_t prevRow = d > 0 ? rowAt[static_cast<size_t>(d - 1)] : 0;
    const size_t row = trace.size();
    rowAt.push_back(row);
    trace.resize(row + static_cast<size_t>(d) + 1);
    X* out = trace.data() + row;
    const X* prev = trace.data() + prevRow;  // valid after the resize above
    for (int64_t i = 0; i <= d; ++i) {
      const int64_t k = -d + 2 * i;
      int64_t x;
      if (d == 0) {
        x = 0;  // the frontier before level 0 is all zeros
      } else if (k == -d) {
        x = prev[i];  // down: a line of the second list inserted
      } else if (k == d) {
        x = static_cast<int64_t>(prev[i - 1]) + 1;  // right: a line of the first list removed
      } else {
        const int64_t left = prev[i - 1], right = prev[i];  // V[k-1], V[k+1]
        x = left < right ? right : left + 1;  // a tie goes right (removal first)
      }
      int64_t y = x - k;
      while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)]) ++x, ++y;
      out[i] = static_cast<X>(x);
      if (x >= n && y >= m) {
        last = d;
        break;
      }
    }
  }

  // Backtrack from the end, collecting the diagonal runs (matched pairs) from the
  // end backwards.
  struct Run {
    int64_t x, y, len;  // pairs (x + i, y + i) for i in [0, len)
  };
  std::vector<Run> runs;
  int64_t x = n, y = m;
  for (int64_t d = last; d >= 0; --d) {
    const int64_t k = x - y;
    int64_t prevK, prevX;
    if (d == 0) {
      prevK = 1;
      prevX = 0;
    } else {
      const X* prev = trace.data() + rowAt[static_cast<size_t>(d - 1)];
      const int64_t i = (k + d) / 2;
      if (k == -d) {
        prevK = k + 1, prevX = prev[i];
      } else if (k == d) {
        prevK = k - 1, prevX = prev[i - 1];
      } else if (prev[i - 1] < prev[i]) {
        prevK = k + 1, prevX = prev[i];
      } else {
        prevK = k - 1, prevX = prev[i - 1];
      }
    }
    const int64_t prevY = prevX - prevK;
    int64_t len = 0;
    while (x > prevX && y > prevY) --x, --y, ++len;
    if (len > 0) runs.push_back({x, y, len});
    if (d > 0) x = prevX, y = prevY;
  }

  std::vector<matchBlock> blocks;
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    const int64_t ax = it->x + offsetA, by = it->y + offsetB;
    if (!blocks.empty() && blocks.back().aStart + blocks.back().length == ax &&
        blocks.back().bStart + blocks.back().length == by)
      blocks.back().length += it->len;
    else
      blocks.push_back({ax, by, it->len});
  }
  return blocks;
}

// Whether two lines are equal, the short ones compared in two overlapping steps
// instead of a call: the common head and tail of two large files are most of
// their lines.
bool sameLine(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char *p = a.data(), *q = b.data();
  if (n >= 8 && n <= 16) {
    uint64_t p0, p1, q0, q1;
    std::memcpy(&p0, p, 8), std::memcpy(&p1, p + n - 8, 8);
    std::memcpy(&q0, q, 8), std::memcpy(&q1, q + n - 8, 8);
    return ((p0 ^ q0) | (p1 ^ q1)) == 0;
  }
  if (n >= 4 && n < 8) {
    uint32_t p0, p1, q0, q1;
    std::memcpy(&p0, p, 4), std::memcpy(&p1, p + n - 4, 4);
    std::memcpy(&q0, q, 4), std::memcpy(&q1, q + n - 4, 4);
    return ((p0 ^ q0) | (p1 ^ q1)) == 0;
  }
  return n == 0 || std::memcmp(p, q, n) == 0;
}

// A hash of a line, eight bytes a step with a final mix: lines are mostly short,
// and a general-purpose string hash costs more than such a line. The last step
// reads the line's last eight bytes (overlapping the step before) or, on a short
// line, its ends, so that no read depends on the length in a call.
uint64_t lineHash(std::string_view s) {
  constexpr uint64_t k = 0x9E3779B97F4A7C15ULL;
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t h = static_cast<uint64_t>(n) * k;
  auto mix = [&h](uint64_t w) {
    h = (h ^ w) * k;
    h ^= h >> 32;
  };
  if (n >= 8) {
    uint64_t w;
    for (size_t i = 0; i + 8 < n; i += 8) std::memcpy(&w, p + i, 8), mix(w);
    std::memcpy(&w, p + n - 8, 8);
    mix(w);
  } else if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    mix(lo | static_cast<uint64_t>(hi) << 32);
  } else if (n > 0) {
    const auto at = [p](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
    mix(at(0) | at(n / 2) << 8 | at(n - 1) << 16);
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 32);
}

// The distinct lines of the first list numbered from 0 in the order they first
// occur, and the lines of the second list by those numbers: open addressing over
// one array of slots sized once, each slot holding the number (plus one) and the
// upper half of the line's hash, so that most probes settle without looking at the
// text. The first list goes through at once: the hashes are taken first, and the
// slot of a line some steps ahead is fetched while the present one is looked up,
// since the slots are far apart in memory.
class LineNumbers {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit LineNumbers(std::span<const std::string_view> first) : first_(first) {
    size_t size = 16;
    while (size < first.size() + first.size() / 2) size <<= 1;
    // The slots are met at random: large pages spare most of the address lookups.
    slots_.reserve(size);
    preferLargePages(slots_.data(), size * sizeof(Slot));
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    firstAt_.reserve(first.size());
  }

  // The numbers of the first list into `out`, each line not seen before a new one.
  void number(uint32_t* out) {
    constexpr size_t ahead = 16;
    const size_t n = first_.size();
    std::vector<uint64_t> hashes(n);
    for (size_t i = 0; i < n; ++i) hashes[i] = lineHash(first_[i]);
    for (size_t i = 0; i < n; ++i) {
      if (i + ahead < n) __builtin_prefetch(&slots_[hashes[i + ahead] & mask_]);
      out[i] = lookup(first_[i], hashes[i], static_cast<uint32_t>(i));
    }
  }

  // The numbers of the second list into `out` (kNone for a line the first lacks),
  // once the first list's are in `firstIds`. Two versions of a file mostly agree
  // line by line: a line equal to the first list's line across from it takes that
  // number at the cost of one comparison, and only the others are looked up. A line
  // found moves "across" past the place where the first list has it first.
  void numberAlong(const uint32_t* firstIds, std::span<const std::string_view> second, uint32_t* out) {
    size_t i = 0;
    for (size_t j = 0; j < second.size(); ++j) {
      if (i < first_.size() && sameLine(first_[i], second[j])) {
        out[j] = firstIds[i++];
        continue;
      }
      out[j] = lookup(second[j], lineHash(second[j]), kNone);
      if (out[j] != kNone && firstAt_[out[j]] >= i) i = firstAt_[out[j]] + 1;
    }
  }

 private:
  struct Slot {
    uint32_t idPlusOne = 0;
    uint32_t tag = 0;
  };

  // The number of `line`; one not seen before gets a new number when `at` (its
  // place in the first list) is given, else kNone.
  uint32_t lookup(std::string_view line, uint64_t h, uint32_t at) {
    const auto tag = static_cast<uint32_t>(h >> 32);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.idPlusOne == 0) {
        if (at == kNone) return kNone;
        firstAt_.push_back(at);
        s = {static_cast<uint32_t>(firstAt_.size()), tag};
        return s.idPlusOne - 1;
      }
      if (s.tag == tag && sameLine(first_[firstAt_[s.idPlusOne - 1]], line)) return s.idPlusOne - 1;
    }
  }

  std::span<const std::string_view> first_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  std::vector<uint32_t> firstAt_;  // where each number's line first occurs in the first list
};

// The saved-frontier search when the part is within kDiffSearchCap and its
// frontiers fit the budget, else the linear-space form. `minEdits` is a lower
// bound of the script's length: a search sure to outgrow the budget is not begun.
std::vector<matchBlock> searchIds(std::span<const uint32_t> first, std::span<const uint32_t> second, int64_t offsetA,
                                  int64_t offsetB, size_t traceBudget, size_t minEdits) {
  const size_t n = first.size(), m = second.size();
  if (n == 0 || m == 0) return {};
  if (static_cast<int64_t>(n + m) <= kDiffSearchCap) {
    const bool narrow = n + m <= 0xFFFF;
    if (traceBytes(minEdits, narrow ? sizeof(uint16_t) : sizeof(uint32_t)) <= traceBudget) {
      auto found = narrow ? searchWith<uint16_t>(first, second, offsetA, offsetB, traceBudget)
                          : searchWith<uint32_t>(first, second, offsetA, offsetB, traceBudget);
      if (found) return std::move(*found);
    }
  }
  return linearBlocksIds(first, second, offsetA, offsetB);
}

}  // namespace

std::vector<matchBlock> myersBlocksIds(std::span<const uint32_t> first, std::span<const uint32_t> second,
                                       int64_t offsetA, int64_t offsetB, size_t traceBudget) {
  return searchIds(first, second, offsetA, offsetB, traceBudget, 0);
}

std::vector<matchBlock> myersBlocks(std::span<const std::string_view> first, std::span<const std::string_view> second,
                                    int64_t offsetA, int64_t offsetB) {
  const size_t n = first.size(), m = second.size();
  if (n == 0 || m == 0) return {};

  // Every line becomes a number once, so the search compares integers. Lines of
  // the second list that the first lacks can never match and share one number.
  LineNumbers ids(first);
  std::vector<uint32_t> a(n), b(m);
  std::vector<uint32_t> countA, countB;
  countA.reserve(n);
  ids.number(a.data());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == countA.size()) countA.push_back(0);
    ++countA[a[i]];
  }
  countB.assign(countA.size(), 0);
  const uint32_t absent = static_cast<uint32_t>(countA.size());
  ids.numberAlong(a.data(), second, b.data());
  for (size_t j = 0; j < m; ++j) {
    if (b[j] == LineNumbers::kNone) b[j] = absent;
    else ++countB[b[j]];
  }

  // At most this many pairs can match, so the script has at least n + m - 2 *
  // common edits. Nothing in common needs no search at all.
  size_t common = 0;
  for (size_t id = 0; id < countA.size(); ++id) common += std::min(countA[id], countB[id]);
  if (common == 0) return {};
  return searchIds(a, b, offsetA, offsetB, kDiffTraceBudget, n + m - 2 * common);
}

std::vector<matchBlock> diffMatches(const std::vector<std::string>& first, const std::vector<std::string>& second) {
  std::vector<std::string_view> a(first.begin(), first.end()), b(second.begin(), second.end());
  return diffMatches(std::span<const std::string_view>(a), std::span<const std::string_view>(b));
}

std::vector<matchBlock> diffMatches(std::span<const std::string_view> first, std::span<const std::string_view> second) {
  const size_t lenA = first.size(), lenB = second.size();
  size_t p = 0;
  while (p < lenA && p < lenB && sameLine(first[p], second[p])) ++p;
  size_t endA = lenA, endB = lenB;
  while (p < endA && p < endB && sameLine(first[endA - 1], second[endB - 1])) --endA, --endB;

  std::vector<matchBlock> collected;
  if (p >= 1) collected.push_back({0, 0, static_cast<int64_t>(p)});
  auto middle = myersBlocks(first.subspan(p, endA - p), second.subspan(p, endB - p),
                            static_cast<int64_t>(p), static_cast<int64_t>(p));
  collected.insert(collected.end(), middle.begin(), middle.end());
  if (endA < lenA)
    collected.push_back({static_cast<int64_t>(endA), static_cast<int64_t>(endB), static_cast<int64_t>(lenA - endA)});

  std::vector<matchBlock> result;
  result.reserve(collected.size());
  for (const auto& blk : collected) {
    if (blk.length == 0) continue;
    if (!result.empty()) {
      auto& lastBlk = result.back();
      if (blk.aStart == lastBlk.aStart + lastBlk.length && blk.bStart == lastBlk.bStart + lastBlk.length) {
        lastBlk.length += blk.length;
        continue;
      }
    }
    result.push_back(blk);
  }
  return result;
}

}  // namespace oc
