#include "compare/filediff.h"

#include <algorithm>

#include "compare/linediff.h"
#include "compare/textload.h"

namespace oc {

FileDiffResult diffRows(std::span<const std::string_view> left, std::span<const std::string_view> right) {
  FileDiffResult out;
  const auto blocks = diffMatches(left, right);
  out.Rows.reserve(std::max(left.size(), right.size()) + 1);
  int64_t l = 0, r = 0;
  auto row = [&](const char* kind, int64_t ln, int64_t rn) {
    DiffRow& d = out.Rows.emplace_back();
    d.Kind = kind;
    if (ln >= 0) d.LNum = ln + 1, d.Left = left[static_cast<size_t>(ln)];
    if (rn >= 0) d.RNum = rn + 1, d.Right = right[static_cast<size_t>(rn)];
  };
  auto gap = [&](int64_t toL, int64_t toR) {
    const int64_t paired = std::min(toL - l, toR - r);
    for (int64_t i = 0; i < paired; ++i) row("change", l + i, r + i);
    for (int64_t i = l + paired; i < toL; ++i) row("left", i, -1);
    for (int64_t i = r + paired; i < toR; ++i) row("right", -1, i);
    out.Changes += paired;
    out.LeftOnly += toL - l - paired;
    out.RightOnly += toR - r - paired;
  };
  for (const auto& b : blocks) {
    gap(b.aStart, b.bStart);
    for (int64_t i = 0; i < b.length; ++i) row("same", b.aStart + i, b.bStart + i);
    l = b.aStart + b.length;
    r = b.bStart + b.length;
  }
  gap(static_cast<int64_t>(left.size()), static_cast<int64_t>(right.size()));
  return out;
}

FileDiffResult diffRows(const std::vector<std::string>& left, const std::vector<std::string>& right) {
  std::vector<std::string_view> a(left.begin(), left.end()), b(right.begin(), right.end());
  return diffRows(std::span<const std::string_view>(a), std::span<const std::string_view>(b));
}

FileDiffResult fileDiff(const std::string& leftPath, const std::string& rightPath) {
  FileDiffResult out;
  auto left = loadTextLines(leftPath);
  if (!left) {
    out.Error = left.error().message;
    return out;
  }
  auto right = loadTextLines(rightPath);
  if (!right) {
    out.Error = right.error().message;
    return out;
  }
  out = diffRows(left->lines, right->lines);
  out.Left = leftPath;
  out.Right = rightPath;
  out.LeftEOL = left->eol;
  out.RightEOL = right->eol;
  auto lt = fileTail(leftPath), rt = fileTail(rightPath);
  out.LeftFinalNL = lt.finalNL;
  out.LeftMod = lt.mod;
  out.RightFinalNL = rt.finalNL;
  out.RightMod = rt.mod;
  return out;
}

}  // namespace oc
