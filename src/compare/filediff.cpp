#include "compare/filediff.h"

#include <algorithm>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "compare/linediff.h"
#include "compare/textload.h"
#include "core/atomic_file.h"
#include "core/fileio.h"
#include "core/paths.h"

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

namespace {

// A private folder for one call's temporary files, removed with what it holds.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = joinPath(base && *base ? base : "/tmp", "oc-diff-XXXXXX");
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempFolder() {
    if (path_.empty()) return;
    ::unlink(file().c_str());
    ::rmdir(path_.c_str());
  }
  bool ok() const { return !path_.empty(); }
  std::string file() const { return joinPath(path_, "remote"); }

 private:
  std::string path_;
};

Status fetch(Fs& server, const std::string& from, const std::string& to) {
  OC_ASSIGN_OR_RETURN(auto reader, server.openRead(from));
  UniqueFd fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail("open " + to + ": " + systemErrorText(errno), errCodeFromErrno(errno));
  std::string buf(256 * 1024, '\0');
  for (int64_t total = 0;;) {
    OC_ASSIGN_OR_RETURN(size_t n, reader->read(buf.data(), buf.size()));
    if (n == 0) break;
    total += static_cast<int64_t>(n);
    if (total > kTextSizeLimit) return fail(from + " ist größer als 8 MB", ErrCode::BadArgument);
    OC_TRY(writeAll(fd.get(), buf.data(), n, to));
  }
  if (!fd.close()) return fail("close " + to + ": " + systemErrorText(errno), errCodeFromErrno(errno));
  return {};
}

}  // namespace

FileDiffResult fileDiffRemote(Fs& server, const std::string& leftPath, const std::string& remotePath) {
  FileDiffResult out;
  auto st = server.stat(remotePath);
  if (!st) {
    out.Error = st.error().message;
    return out;
  }
  if (st->isDir()) {
    out.Error = remotePath + " ist ein Ordner";
    return out;
  }
  if (st->size > kTextSizeLimit) {
    out.Error = remotePath + " ist größer als 8 MB";
    return out;
  }
  TempFolder tmp;
  if (!tmp.ok()) {
    out.Error = "mkdtemp: " + systemErrorText(errno);
    return out;
  }
  if (auto got = fetch(server, remotePath, tmp.file()); !got) {
    out.Error = got.error().message;
    return out;
  }
  out = fileDiff(leftPath, tmp.file());
  // The texts speak of the server file, never of its temporary copy.
  if (size_t at = out.Error.find(tmp.file()); at != std::string::npos) out.Error.replace(at, tmp.file().size(), remotePath);
  if (!out.Error.empty()) return out;
  out.Right = remotePath;
  out.RightMod = st->mtime * 1000;
  return out;
}

}  // namespace oc
