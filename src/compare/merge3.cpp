/*
 * Three-way line merge: each side is diffed against the base, the gaps between matched runs become
 * hunks, and hunks of both sides that overlap or touch in the base are grouped. Each group is
 * resolved by comparing the two sides' versions of that base stretch with each other and with the
 * base. The result is stable segments labelled by origin, or a conflict segment holding all three
 * versions. The file entry points load the three files and take the line ending and encoding from
 * mine, and the save writes the chosen lines back in mine's encoding.
 */
#include "compare/merge3.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "compare/textload.h"
#include "core/file_writer.h"
#include "core/paths.h"
#include "core/text.h"
#include "fs/local_fs.h"
#include "fs/tree.h"
#include "transfer/copyguard.h"

namespace oc {
namespace {

using Lines = std::vector<std::string>;

Lines slice(const Lines& v, int64_t from, int64_t to) {
  return Lines(v.begin() + from, v.begin() + to);
}

// The region of a group of hunks (base [gs, ge)) in one side: the lines the first
// and last hunk of that side put there, widened by the base lines of the group
// the side left alone.
Lines sideRegion(const std::vector<const hunk*>& hs, const Lines& base, const Lines& side, int64_t gs, int64_t ge) {
  // A side with no hunk in the group left the group's base lines as they are.
  if (hs.empty()) return slice(base, gs, ge);
  const hunk& f = *hs.front();
  const hunk& l = *hs.back();
  // Base lines of the group before this side's first hunk are unchanged in this side, so they map
  // one to one onto the side lines just before it. For example, a group over base [4, 10) whose
  // first hunk starts at base 6 and side 7 gives start 7 + (4 - 6) = 5; the end is widened the
  // same way past the last hunk.
  int64_t start = std::max<int64_t>(0, f.sideStart + (gs - f.baseStart));
  int64_t end = std::min<int64_t>(static_cast<int64_t>(side.size()), l.sideStart + l.sideLen + (ge - l.baseStart - l.baseLen));
  if (end < start) start = end;
  return slice(side, start, end);
}

}  // namespace

// Relies on the blocks being ordered. Each gap before a block, and the one after the last, becomes
// a hunk over base [bp, aStart) and side [sp, bStart); either length may be zero. For example,
// blocks {0,0,3} and {5,4,5} over 10 base lines give one hunk, base [3,5) against side [3,4); with
// 9 side lines nothing is left after the last block.
std::vector<hunk> changedHunks(int64_t baseLength, int64_t sideLength, const std::vector<matchBlock>& blocks, int side) {
  std::vector<hunk> out;
  int64_t bp = 0, sp = 0;
  for (const auto& b : blocks) {
    if (b.aStart > bp || b.bStart > sp) out.push_back({side, bp, b.aStart - bp, sp, b.bStart - sp});
    bp = b.aStart + b.length;
    sp = b.bStart + b.length;
  }
  if (bp < baseLength || sp < sideLength) out.push_back({side, bp, baseLength - bp, sp, sideLength - sp});
  return out;
}

MergeResult merge3Lines(const Lines& base, const Lines& mine, const Lines& theirs) {
  MergeResult res;
  const int64_t nBase = static_cast<int64_t>(base.size());
  std::vector<hunk> hunks = changedHunks(nBase, static_cast<int64_t>(mine.size()), diffMatches(base, mine), 0);
  auto th = changedHunks(nBase, static_cast<int64_t>(theirs.size()), diffMatches(base, theirs), 1);
  hunks.insert(hunks.end(), th.begin(), th.end());
  // Stable by start: at an equal start a mine hunk stays before a theirs hunk.
  std::stable_sort(hunks.begin(), hunks.end(), [](const hunk& a, const hunk& b) { return a.baseStart < b.baseStart; });

  // Adjacent stable pieces of the same origin are joined into one segment, so untouched base lines
  // around a group resolved as base read as one run.
  auto emitStable = [&](Lines lines, const char* origin) {
    if (lines.empty()) return;
    if (!res.Segments.empty() && res.Segments.back().Kind == "stable" && res.Segments.back().Origin == origin) {
      auto& into = *res.Segments.back().Lines;
      into.insert(into.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
      return;
    }
    MergeSegment s;
    s.Kind = "stable";
    s.Lines = std::move(lines);
    s.Origin = origin;
    res.Segments.push_back(std::move(s));
  };

  int64_t pos = 0;
  for (size_t i = 0; i < hunks.size();) {
    const int64_t gs = hunks[i].baseStart;
    int64_t ge = gs + hunks[i].baseLen;
    std::vector<const hunk*> ofMine, ofTheirs;
    // The `<=` also joins a hunk that only touches the group's end, including a pure insertion at
    // ge (base length 0), so edits of both sides at the same spot are resolved together.
    for (; i < hunks.size() && hunks[i].baseStart <= ge; ++i) {
      ge = std::max(ge, hunks[i].baseStart + hunks[i].baseLen);
      (hunks[i].side == 0 ? ofMine : ofTheirs).push_back(&hunks[i]);
    }
    if (pos < gs) emitStable(slice(base, pos, gs), "base");
    Lines m = sideRegion(ofMine, base, mine, gs, ge);
    Lines t = sideRegion(ofTheirs, base, theirs, gs, ge);
    Lines b = slice(base, gs, ge);
    pos = ge;
    // Both sides agree: unchanged if equal to base, else the same change made twice, counted as
    // merged. Otherwise, if only one side changed, that side is taken; if both changed
    // differently, it is a conflict.
    if (m == t) {
      const bool same = m == b;
      if (!same) ++res.Merged;
      emitStable(std::move(m), same ? "base" : "both");
    } else if (m == b) {
      ++res.Merged;
      emitStable(std::move(t), "theirs");
    } else if (t == b) {
      ++res.Merged;
      emitStable(std::move(m), "mine");
    } else {
      MergeSegment s;
      s.Kind = "conflict";
      s.Base = std::move(b);
      s.Mine = std::move(m);
      s.Theirs = std::move(t);
      res.Segments.push_back(std::move(s));
      ++res.Conflicts;
    }
  }
  if (pos < nBase) emitStable(slice(base, pos, nBase), "base");
  res.Clean = res.Conflicts == 0;
  // Default line ending; merge3Files replaces it with mine's.
  res.EOL = "\n";
  return res;
}

MergeResult merge3Files(const std::string& base, const std::string& mine, const std::string& theirs) {
  MergeResult res;
  auto failed = [&res](const Error& e) {
    res.Error = e.message;
    return res;
  };
  auto b = readMergeLines(base);
  if (!b) return failed(b.error());
  auto m = readMergeLines(mine);
  if (!m) return failed(m.error());
  auto t = readMergeLines(theirs);
  if (!t) return failed(t.error());
  res = merge3Lines(b->lines, m->lines, t->lines);
  res.EOL = m->eol;
  res.Encoding = encodingName(m->encoding);
  return res;
}

MergeResult merge3(const std::string& base, const std::string& mine, const std::string& theirs) {
  // An empty path after trimming fails before any file is read.
  std::string b = trimSpace(base), m = trimSpace(mine), t = trimSpace(theirs);
  if (b.empty() || m.empty() || t.empty()) {
    MergeResult res;
    res.Error = kMergeThreeFiles;
    return res;
  }
  return merge3Files(b, m, t);
}

std::string merge3SuggestTarget(const std::string& minePath) {
  const std::string path = trimSpace(minePath);
  if (path.empty()) return "";
  // For example, "/x/a.txt" tries "/x/a-merged.txt", then "/x/a-merged-2.txt" and upward. A name
  // is taken only when stat fails with ENOENT, so any other stat error moves on to the next name.
  const size_t cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  const std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
  const size_t dot = file.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : file.substr(dot);
  const std::string stem = file.substr(0, file.size() - ext.size());
  std::string candidate = folder + stem + "-merged" + ext;
  for (int n = 2; n <= 99; ++n) {
    if (auto st = localFs().stat(candidate); !st && st.error().sysErrno == ENOENT) return candidate;
    candidate = folder + stem + "-merged-" + std::to_string(n) + ext;
  }
  return candidate;
}

Status merge3Save(const std::string& rawTarget, const std::vector<std::string>& lines, const std::string& eol,
                  const std::string& base, const std::string& mine, const std::string& theirs) {
  std::string target = trimSpace(rawTarget);
  if (target.empty()) return fail(kMergeNoTarget);
  const std::string key = resolvePathForCompare(target);
  for (const std::string* src : {&base, &mine, &theirs}) {
    const std::string s = trimSpace(*src);
    if (s.empty()) continue;
    // The same path, or another name of the same file (a hard link).
    if (resolvePathForCompare(s) == key || !refuseSameFile(s, target)) return fail(kMergeOverwriteSource);
  }

  // A link is written through, as the diff's save does: its target gets the
  // result and the link stays (a dangling link is replaced by the file).
  if (auto real = resolvedPath(target)) target = *real;

  // Any eol other than exactly "\r\n" writes "\n"; every line, the last included, gets a line
  // break.
  const std::string_view br = eol == "\r\n" ? std::string_view("\r\n") : std::string_view("\n");
  std::string content;
  for (const auto& l : lines) {
    content += l;
    content += br;
  }
  // The result is written in the encoding of mine, the user's own copy.
  if (const TextEncoding enc = fileEncoding(trimSpace(mine)); enc != TextEncoding::Utf8) {
    OC_ASSIGN_OR_RETURN(content, encodeText(content, enc));
  }

  // Missing parent folders are created first, so a target in a new folder can be written.
  OC_TRY(makeDirs(localFs(), parentPath(target), 0755));
  // A merged script stays executable: an existing target keeps its permission bits.
  return replaceFile(target, content, WriteOptions{.mode = 0644, .rule = ModeRule::KeepTarget});
}

}  // namespace oc
