// The shortest-edit search in linear space, for middle parts too long (or with
// scripts too long) for the saved-frontier search of linediff: the forward and
// the backward search run towards each other until they meet, the meeting point
// splits the part in two, and each half is searched the same way. Memory grows
// with the number of lines, never with the length of the script.
//
// Lines that occur on one side only are set aside first: they can never match, so
// the matched lines (and with them the length of the script) are the same as
// without them, while the search only walks the lines both sides share.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "compare/linediff.h"

namespace oc {

// How far the search stays exact. Every split is searched until the two
// directions meet, which takes time growing with the square of the script's
// length; once `work` steps (a diagonal visited or a pair of lines compared) are
// spent on the whole search, a split that has run `levels` edit levels is instead
// cut at the furthest point either direction reached. The result may then hold a
// few more edits than the shortest, but pathological inputs (hundreds of thousands
// of lines drawn from a handful of distinct ones) end in seconds, not minutes.
struct LinearLimits {
  int64_t work = int64_t{1} << 27;
  int64_t levels = 256;
};

// The matched runs of two lists of line numbers (equal lines, equal numbers; the
// numbers index a table, so they stay small as the line numbering gives them),
// indices shifted by the offsets. Blocks as diffMatches gives them.
std::vector<matchBlock> linearBlocksIds(std::span<const uint32_t> first, std::span<const uint32_t> second,
                                        int64_t offsetA, int64_t offsetB, LinearLimits limits = {});

}  // namespace oc
