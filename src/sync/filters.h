// What a sync (or a folder compare) leaves out of a tree: exclusion patterns,
// an include list and a size limit, prepared once per walk and tested per entry.
//
// Pattern syntax, one pattern per text:
//   node_modules   a name: that entry at any depth
//   build/bin      a path ending: an entry whose last elements are these, at any depth
//   /Music         anchored: only from the root
// Inside an element "*" is any run of characters but "/", "?" one character but
// "/", "[a-z]" one character of a class ("[^…]" negates it); everything else matches
// itself, case-sensitively, over the whole compared text. "\" counts as "/", a
// leading "./" is ignored, leading "**/" makes a pattern unanchored, trailing "/**"
// and "/" are dropped (an excluded folder always takes its content with it).
// A malformed pattern (an unclosed "[", an empty class) never matches anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oc {

// The raw filter settings handed to a walker.
struct SyncFilter {
  std::vector<std::string> exclude;
  std::vector<std::string> include;
  int64_t maxSize = 0;  // bytes; 0 or less: no limit
};

// Text in Unicode normalisation form C; pure ASCII comes back untouched at no cost.
std::string nfc(std::string_view text);

// Whole-text match of one glob with the rules above; "/" in the text is only matched
// by a "/" in the pattern. False for a malformed pattern.
bool globMatch(std::string_view pattern, std::string_view text);

// One prepared exclusion pattern.
struct ExclPat {
  std::string pat;        // normalised, NFC
  bool anchored = false;  // compared with the whole rel from the root
  int segs = 1;           // elements of `pat`
  bool valid = true;      // false: malformed, never matches

  // `rel` and `name` must already be NFC.
  bool match(std::string_view rel, std::string_view name) const;
};

std::vector<ExclPat> compileExcludes(const std::vector<std::string>& patterns);
// Relative paths in NFC without leading or trailing "/"; blank ones dropped.
std::vector<std::string> normIncludes(const std::vector<std::string>& paths);

// The entry at `rel` (named `name`) is excluded by one of the patterns.
bool excludedBy(std::string_view rel, std::string_view name, const std::vector<ExclPat>& patterns);
// The entry itself takes part: no include list, or it is an included path or lies below one.
bool includeKeep(std::string_view rel, const std::vector<std::string>& includes);
// A folder must be entered: it takes part or lies on the way to an included path.
bool includeRecurse(std::string_view rel, const std::vector<std::string>& includes);

// The filters of one walk, prepared once. The walkers ask it about every entry in
// one fixed order (the trash folder, the patterns, the includes, the size).
class PreparedFilter {
 public:
  explicit PreparedFilter(const SyncFilter& raw);

  // What becomes of one entry below the root.
  struct Verdict {
    bool record = false;  // goes into the walk's result
    bool enter = false;   // a folder whose content is walked
  };
  // `rel` and `name` as the side stores them; they are brought to NFC only when
  // they are not plain ASCII.
  Verdict judge(std::string_view rel, std::string_view name, bool isDir, int64_t size) const;

 private:
  std::vector<ExclPat> excludes_;
  std::vector<std::string> includes_;
  int64_t maxSize_;
};

// The trash folder sync keeps in a destination root; walks never see it.
inline constexpr std::string_view kSyncTrashName = ".OrlithTrash";

}  // namespace oc
