// The one line-matching routine of compare and merge: which lines two lists have in
// common, in order, as runs of equal lines. Pure: no I/O, inputs untouched.
//
// The common head and tail are trimmed; the middle part is searched with the greedy
// shortest-edit-script search (forward pass saving its frontier per edit count,
// then a backtrack over the saved frontiers). Among equally short scripts a
// removal is preferred to an insertion when both reach the same place, so the same
// input always gives the same blocks. A middle part too long for that, or whose
// frontiers would outgrow their memory budget, is searched in linear space instead
// (linearsearch.h): the script is as short (at worst a few edits longer on inputs
// with extremely long scripts), and the same input still gives the same blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oc {

// first[aStart + i] == second[bStart + i] for i in [0, length); length >= 1.
struct matchBlock {
  int64_t aStart = 0;
  int64_t bStart = 0;
  int64_t length = 0;
  bool operator==(const matchBlock&) const = default;
};

// Middle parts up to this many lines (both lists together) get the saved-frontier
// search; longer ones the linear-space search.
inline constexpr int64_t kDiffSearchCap = 40000;

// The saved frontiers may use at most this much memory. A search that would need
// more is done in linear space instead of exhausting the machine; see
// docs/compare-and-merge.md.
inline constexpr size_t kDiffTraceBudget = size_t{512} << 20;

// The matched runs of two line lists. Blocks are ordered, never of length 0, and
// never two that touch on both sides; indices are positions in the full lists.
std::vector<matchBlock> diffMatches(const std::vector<std::string>& first, const std::vector<std::string>& second);
// The same over views of lines held elsewhere (a loaded file's buffer).
std::vector<matchBlock> diffMatches(std::span<const std::string_view> first, std::span<const std::string_view> second);

// The search over two already trimmed lists, indices shifted by the offsets. Empty
// when either list is empty or the two have no line in common.
std::vector<matchBlock> myersBlocks(std::span<const std::string_view> first, std::span<const std::string_view> second,
                                    int64_t offsetA, int64_t offsetB);

// The same search over lines already turned into numbers (equal lines, equal
// numbers, kept small as the line numbering gives them), with the frontier memory
// limited to `traceBudget` bytes (0: always the linear-space search).
std::vector<matchBlock> myersBlocksIds(std::span<const uint32_t> first, std::span<const uint32_t> second,
                                       int64_t offsetA, int64_t offsetB, size_t traceBudget = kDiffTraceBudget);

}  // namespace oc
