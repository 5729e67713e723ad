// Three-way merge: the user's changes (mine) and a newer version (theirs) carried
// onto their common base. A change on one side only is taken over; places both
// sides changed differently become conflicts for the user to decide.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/codec.h"
#include "compare/linediff.h"
#include "core/error.h"

namespace oc {

// One changed region of a side against base.
struct hunk {
  int side = 0;  // 0 mine, 1 theirs
  int64_t baseStart = 0, baseLen = 0;
  int64_t sideStart = 0, sideLen = 0;
};

struct MergeSegment {
  std::string Kind;  // "stable" or "conflict"
  std::optional<std::vector<std::string>> Lines;                // stable only
  std::optional<std::vector<std::string>> Base, Mine, Theirs;  // conflict only, never null there
  std::string Origin;                                           // stable: "base", "both", "mine", "theirs"
  std::string Choice;                                           // the page's decision; empty from here

  static constexpr const char* tsName = "MergeSegment";
  static constexpr auto fields = std::make_tuple(
      field("kind", &MergeSegment::Kind), field("lines", &MergeSegment::Lines), field("base", &MergeSegment::Base),
      field("mine", &MergeSegment::Mine), field("theirs", &MergeSegment::Theirs),
      field("origin", &MergeSegment::Origin), field("choice", &MergeSegment::Choice));
};

struct MergeResult {
  std::vector<MergeSegment> Segments;
  int64_t Conflicts = 0;
  int64_t Merged = 0;  // regions taken over automatically
  bool Clean = true;
  std::string EOL = "\n";
  bool Truncated = false;
  std::string Error;
  std::string Encoding = "utf-8";  // of mine, which the result is saved in

  static constexpr const char* tsName = "MergeResult";
  static constexpr auto fields = std::make_tuple(
      field("segments", &MergeResult::Segments), field("conflicts", &MergeResult::Conflicts),
      field("merged", &MergeResult::Merged), field("clean", &MergeResult::Clean), field("eol", &MergeResult::EOL),
      field("truncated", &MergeResult::Truncated), field("error", &MergeResult::Error),
      field("encoding", &MergeResult::Encoding));
};

inline constexpr const char* kMergeThreeFiles = "merge.err.threeFiles";
inline constexpr const char* kMergeNoTarget = "merge.err.noTarget";
inline constexpr const char* kMergeOverwriteSource = "merge.err.overwriteSource";

std::vector<hunk> changedHunks(int64_t baseLength, int64_t sideLength, const std::vector<matchBlock>& blocks, int side);

MergeResult merge3Lines(const std::vector<std::string>& base, const std::vector<std::string>& mine,
                        const std::vector<std::string>& theirs);
// Loads base, mine and theirs in this order; the first load failure is the error.
MergeResult merge3Files(const std::string& base, const std::string& mine, const std::string& theirs);
// The bound method: the three paths trimmed, all required.
MergeResult merge3(const std::string& base, const std::string& mine, const std::string& theirs);

// "<folder>/<stem>-merged<ext>", or "-merged-2" ... "-merged-99" when taken.
std::string merge3SuggestTarget(const std::string& minePath);

// Writes the merged lines to `target` (never one of the sources) through the
// sibling target + ".tmp-merge"; the file always ends with a line break. An
// existing target keeps its permission bits; a new one gets 0644. A target that is
// a link is written through. The text is written in mine's encoding.
Status merge3Save(const std::string& target, const std::vector<std::string>& lines, const std::string& eol,
                  const std::string& base, const std::string& mine, const std::string& theirs);

}  // namespace oc
