#include "compare/linearsearch.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace oc {
namespace {

struct Run {
  int64_t x, y, len;  // pairs (x + i, y + i) for i in [0, len)
};

// first[x0, x1) against second[y0, y1), still to be searched. `cheap`: its script
// is known to be short (at most the levels of the split that made it), so the
// split needs no limit.
struct Box {
  int64_t x0, x1, y0, y1;
  bool cheap;
};

struct Cut {
  int64_t x, y;
  bool cheapBefore, cheapAfter;
};

// The divide-and-conquer search over two lists of numbers. The frontiers of the
// two directions are indexed by diagonal k = x - y, which runs from -m to n in
// any box; one more slot at each end holds the sentinel of a diagonal just
// outside the range.
class Bisection {
 public:
  Bisection(std::span<const uint32_t> a, std::span<const uint32_t> b, LinearLimits limits)
      : a_(a), b_(b), limits_(limits), shift_(static_cast<int64_t>(b.size()) + 1) {
    // Not zeroed: only the diagonals a search reaches are written, then read.
    const size_t diagonals = a.size() + b.size() + 3;
    fwd_ = std::make_unique_for_overwrite<int64_t[]>(diagonals);
    bwd_ = std::make_unique_for_overwrite<int64_t[]>(diagonals);
  }

  // The matched runs, ordered.
  std::vector<Run> run() {
    std::vector<Box> todo{{0, static_cast<int64_t>(a_.size()), 0, static_cast<int64_t>(b_.size()), false}};
    while (!todo.empty()) {
      Box box = todo.back();
      todo.pop_back();
      int64_t head = 0;
      while (box.x0 < box.x1 && box.y0 < box.y1 && a_[box.x0] == b_[box.y0]) ++box.x0, ++box.y0, ++head;
      if (head > 0) runs_.push_back({box.x0 - head, box.y0 - head, head});
      int64_t tail = 0;
      while (box.x0 < box.x1 && box.y0 < box.y1 && a_[box.x1 - 1] == b_[box.y1 - 1]) --box.x1, --box.y1, ++tail;
      if (tail > 0) runs_.push_back({box.x1, box.y1, tail});
      if (box.x0 == box.x1 || box.y0 == box.y1) continue;  // only removals or only insertions left
      const Cut cut = split(box);
      // The part before the cut is taken first, though the order of the runs is
      // restored by the sort below anyway.
      todo.push_back({cut.x, box.x1, cut.y, box.y1, cut.cheapAfter});
      todo.push_back({box.x0, cut.x, box.y0, cut.y, cut.cheapBefore});
    }
    std::sort(runs_.begin(), runs_.end(), [](const Run& l, const Run& r) { return l.x < r.x; });
    return std::move(runs_);
  }

 private:
  int64_t& F(int64_t k) { return fwd_[static_cast<size_t>(k + shift_)]; }
  int64_t& B(int64_t k) { return bwd_[static_cast<size_t>(k + shift_)]; }

  // A point on a shortest path through the box, strictly inside it; both ends of
  // the box differ (the common head and tail are taken off before).
  Cut split(const Box& box) {
    const auto [x0, x1, y0, y1, cheap] = box;
    const int64_t kMin = x0 - y1, kMax = x1 - y0;
    const int64_t fMid = x0 - y0, bMid = x1 - y1;
    // With an odd distance between the start diagonals the two searches can meet
    // only after a forward level, with an even one only after a backward level.
    const bool odd = ((fMid - bMid) & 1) != 0;
    constexpr int64_t kBelow = -1, kAbove = std::numeric_limits<int64_t>::max();
    F(fMid) = x0;
    B(bMid) = x1;
    int64_t fLo = fMid, fHi = fMid, bLo = bMid, bHi = bMid;
    for (int64_t level = 1;; ++level) {
      // One more edit forward: the range of diagonals widens by one on each side
      // that has room, and steps inward on a side that reached the box's edge.
      if (fLo > kMin) F(--fLo - 1) = kBelow; else ++fLo;
      if (fHi < kMax) F(++fHi + 1) = kBelow; else --fHi;
      for (int64_t k = fHi; k >= fLo; k -= 2) {
        const int64_t fromLeft = F(k - 1), fromAbove = F(k + 1);
        // From diagonal k + 1 a line of the second list is inserted (x stays),
        // from k - 1 a line of the first is removed (x + 1); the further wins.
        int64_t x = fromLeft < fromAbove ? fromAbove : fromLeft + 1;
        int64_t y = x - k;
        const int64_t from = x;
        while (x < x1 && y < y1 && a_[x] == b_[y]) ++x, ++y;
        work_ += 1 + (x - from);
        F(k) = x;
        if (odd && bLo <= k && k <= bHi && x >= B(k)) return {x, y, true, true};
      }
      // One more edit backward, the mirror image.
      if (bLo > kMin) B(--bLo - 1) = kAbove; else ++bLo;
      if (bHi < kMax) B(++bHi + 1) = kAbove; else --bHi;
      for (int64_t k = bHi; k >= bLo; k -= 2) {
        const int64_t fromLeft = B(k - 1), fromAbove = B(k + 1);
        int64_t x = fromLeft < fromAbove ? fromLeft : fromAbove - 1;
        int64_t y = x - k;
        const int64_t from = x;
        while (x > x0 && y > y0 && a_[x - 1] == b_[y - 1]) --x, --y;
        work_ += 1 + (from - x);
        B(k) = x;
        if (!odd && fLo <= k && k <= fHi && x <= F(k)) return {x, y, true, true};
      }
      if (cheap || level < limits_.levels || work_ < limits_.work) continue;
      if (auto cut = furthest(box, fLo, fHi, bLo, bHi)) return *cut;
    }
  }

  // The point either search got furthest from its own corner (counted as lines
  // passed on both sides together). The half that search covered has a script of
  // at most the levels spent; the other half is searched anew.
  std::optional<Cut> furthest(const Box& box, int64_t fLo, int64_t fHi, int64_t bLo, int64_t bHi) {
    const auto [x0, x1, y0, y1, cheap] = box;
    int64_t fBest = -1, fx = 0;
    for (int64_t k = fHi; k >= fLo; k -= 2) {
      const int64_t x = F(k), y = x - k;
      if (x <= x1 && y <= y1 && x + y > fBest) fBest = x + y, fx = x;
    }
    int64_t bBest = std::numeric_limits<int64_t>::max(), bx = 0;
    for (int64_t k = bHi; k >= bLo; k -= 2) {
      const int64_t x = B(k), y = x - k;
      if (x >= x0 && y >= y0 && x + y < bBest) bBest = x + y, bx = x;
    }
    const int64_t fGain = fBest - (x0 + y0), bGain = (x1 + y1) - bBest;
    auto inside = [&](int64_t x, int64_t y) {
      return !(x == x0 && y == y0) && !(x == x1 && y == y1);
    };
    if (fBest >= 0 && fGain >= bGain && inside(fx, fBest - fx)) return Cut{fx, fBest - fx, true, false};
    if (bGain > 0 && inside(bx, bBest - bx)) return Cut{bx, bBest - bx, false, true};
    return std::nullopt;  // no progress to be had here: keep searching
  }

  std::span<const uint32_t> a_, b_;
  LinearLimits limits_;
  int64_t work_ = 0;  // steps taken so far, over all splits
  int64_t shift_;
  std::unique_ptr<int64_t[]> fwd_, bwd_;
  std::vector<Run> runs_;
};

}  // namespace

std::vector<matchBlock> linearBlocksIds(std::span<const uint32_t> first, std::span<const uint32_t> second,
                                        int64_t offsetA, int64_t offsetB, LinearLimits limits) {
  if (first.empty() || second.empty()) return {};

  // Which numbers occur on which side (bit 1: first, bit 2: second).
  uint32_t top = 0;
  for (uint32_t id : first) top = std::max(top, id);
  for (uint32_t id : second) top = std::max(top, id);
  std::vector<uint8_t> sides(static_cast<size_t>(top) + 1, 0);
  for (uint32_t id : first) sides[id] |= 1;
  for (uint32_t id : second) sides[id] |= 2;

  // The lines both sides have, and where each stood.
  std::vector<uint32_t> a, b;
  std::vector<int64_t> atA, atB;
  a.reserve(first.size()), atA.reserve(first.size());
  b.reserve(second.size()), atB.reserve(second.size());
  for (size_t i = 0; i < first.size(); ++i)
    if (sides[first[i]] == 3) a.push_back(first[i]), atA.push_back(static_cast<int64_t>(i));
  for (size_t j = 0; j < second.size(); ++j)
    if (sides[second[j]] == 3) b.push_back(second[j]), atB.push_back(static_cast<int64_t>(j));
  if (a.empty()) return {};

  // Runs of the shortened lists fall apart where a set-aside line stood between
  // two of their lines; neighbours in the full lists join into one block.
  std::vector<matchBlock> blocks;
  for (const Run& r : Bisection(a, b, limits).run()) {
    for (int64_t i = 0; i < r.len; ++i) {
      const int64_t x = atA[static_cast<size_t>(r.x + i)] + offsetA, y = atB[static_cast<size_t>(r.y + i)] + offsetB;
      if (!blocks.empty() && blocks.back().aStart + blocks.back().length == x &&
          blocks.back().bStart + blocks.back().length == y)
        ++blocks.back().length;
      else
        blocks.push_back({x, y, 1});
    }
  }
  return blocks;
}

}  // namespace oc
