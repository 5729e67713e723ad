#include "compare/filediff.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include <stdlib.h>

#include <cerrno>

#include "compare/linediff.h"
#include "compare/textload.h"
#include "core/oserror.h"
#include "core/fileio.h"
#include "core/paths.h"
#include "core/system.h"
#include "fs/local_fs.h"

namespace oc {

namespace {

constexpr int64_t kParallelLoadFrom = 1 << 20;  // bytes of the right file

constexpr std::string_view kRowKind = "{\"kind\":\"", kRowLNum = "\",\"lNum\":", kRowRNum = ",\"rNum\":",
                           kRowLeft = ",\"left\":\"", kRowRight = "\",\"right\":\"", kRowEnd = "\"}";
constexpr size_t kRowFixed =
    kRowKind.size() + kRowLNum.size() + kRowRNum.size() + kRowLeft.size() + kRowRight.size() + kRowEnd.size();

size_t digits(int64_t v) {  // v >= 0
  size_t n = 1;
  for (; v >= 10; v /= 10) ++n;
  return n;
}

char* put(char* p, std::string_view s) {
  if (!s.empty()) std::memcpy(p, s.data(), s.size());  // an empty view may hold no pointer at all
  return p + s.size();
}

}  // namespace

void DiffRows::add(Kind kind, int64_t left, int64_t right, int64_t count) {
  if (count <= 0) return;
  runs_.push_back({kind, left, right, count});
  size_ += static_cast<size_t>(count);
}

std::string_view DiffRows::kindName(Kind k) {
  static constexpr std::string_view names[] = {"same", "change", "left", "right"};
  return names[static_cast<size_t>(k)];
}

DiffRow DiffRows::row(const Run& run, int64_t i) const {
  const int64_t l = run.left < 0 ? -1 : run.left + i, r = run.right < 0 ? -1 : run.right + i;
  return {kindName(run.kind), l + 1, r + 1, leftLine(l), rightLine(r)};
}

size_t Codec<DiffRows>::sizeHint(const DiffRows& rows) {
  size_t n = 2 + (rows.empty() ? 0 : rows.size() - 1);
  for (const auto& run : rows.runs()) {
    n += static_cast<size_t>(run.count) * (kRowFixed + DiffRows::kindName(run.kind).size());
    for (int64_t i = 0; i < run.count; ++i) {
      const int64_t l = run.left < 0 ? -1 : run.left + i, r = run.right < 0 ? -1 : run.right + i;
      n += digits(l + 1) + digits(r + 1) + rows.leftLine(l).size() + rows.rightLine(r).size();
    }
  }
  return n;
}

void Codec<DiffRows>::write(std::string& out, const DiffRows& rows) {
  out += '[';
  bool first = true;
  for (const auto& run : rows.runs()) {
    const std::string_view kind = DiffRows::kindName(run.kind);
    for (int64_t i = 0; i < run.count; ++i) {
      const int64_t l = run.left < 0 ? -1 : run.left + i, r = run.right < 0 ? -1 : run.right + i;
      const std::string_view a = rows.leftLine(l), b = rows.rightLine(r);
      const bool plainA = jsonPlainPrefix(a) == a.size(), plainB = jsonPlainPrefix(b) == b.size();
      // Exactly the row's size when neither text needs escapes, as sizeHint counted,
      // so a buffer reserved from the hint is never outgrown by a rounding.
      const size_t room = (first ? 0 : 1) + kRowFixed + kind.size() + digits(l + 1) + digits(r + 1) +
                          (plainA ? a.size() : jsonEscapedBound(a.size())) +
                          (plainB ? b.size() : jsonEscapedBound(b.size()));
      const size_t at = out.size();
      out.resize_and_overwrite(at + room, [&](char* base, size_t) {
        char* p = base + at;
        if (!first) *p++ = ',';
        p = put(p, kRowKind);
        p = put(p, kind);
        p = put(p, kRowLNum);
        p = std::to_chars(p, p + 20, l + 1).ptr;
        p = put(p, kRowRNum);
        p = std::to_chars(p, p + 20, r + 1).ptr;
        p = put(p, kRowLeft);
        p = plainA ? put(p, a) : writeJsonEscaped(p, a);
        p = put(p, kRowRight);
        p = plainB ? put(p, b) : writeJsonEscaped(p, b);
        p = put(p, kRowEnd);
        return static_cast<size_t>(p - base);
      });
      first = false;
    }
  }
  out += ']';
}

FileDiffResult diffRows(std::vector<std::string_view> left, std::vector<std::string_view> right,
                        std::shared_ptr<const void> owner) {
  FileDiffResult out;
  const auto blocks = diffMatches(left, right);
  const auto endL = static_cast<int64_t>(left.size()), endR = static_cast<int64_t>(right.size());
  DiffRows rows(std::move(left), std::move(right), std::move(owner));
  using Kind = DiffRows::Kind;
  int64_t l = 0, r = 0;
  auto gap = [&](int64_t toL, int64_t toR) {
    const int64_t paired = std::min(toL - l, toR - r);
    rows.add(Kind::Change, l, r, paired);
    rows.add(Kind::Left, l + paired, -1, toL - l - paired);
    rows.add(Kind::Right, -1, r + paired, toR - r - paired);
    out.Changes += paired;
    out.LeftOnly += toL - l - paired;
    out.RightOnly += toR - r - paired;
  };
  for (const auto& b : blocks) {
    gap(b.aStart, b.bStart);
    rows.add(Kind::Same, b.aStart, b.bStart, b.length);
    l = b.aStart + b.length;
    r = b.bStart + b.length;
  }
  gap(endL, endR);
  out.Rows = std::move(rows);
  return out;
}

FileDiffResult diffRows(std::vector<std::string> left, std::vector<std::string> right) {
  auto held = std::make_shared<std::pair<std::vector<std::string>, std::vector<std::string>>>(std::move(left),
                                                                                           std::move(right));
  std::vector<std::string_view> a(held->first.begin(), held->first.end()), b(held->second.begin(), held->second.end());
  return diffRows(std::move(a), std::move(b), std::move(held));
}

FileDiffResult fileDiff(const std::string& leftPath, const std::string& rightPath) {
  FileDiffResult out;
  // Reading a large file and finding its lines takes a while; with a second core
  // the right file loads beside the left one.
  std::optional<Result<TextLines>> right;
  std::jthread helper;  // joined on every way out, also when the left load throws
  if (std::thread::hardware_concurrency() > 1 && localFs().stat(rightPath).value_or(FsStat{}).size >= kParallelLoadFrom) {
    try {
      helper = std::jthread([&] { right = loadTextLines(rightPath); });
    } catch (const std::system_error&) {
    }
  }
  auto left = loadTextLines(leftPath);
  if (helper.joinable()) helper.join();
  if (!left) {
    out.Error = left.error().message;
    return out;
  }
  if (!right) right = loadTextLines(rightPath);
  if (!*right) {
    out.Error = right->error().message;
    return out;
  }
  TextLines& r = **right;
  auto texts = std::make_shared<std::pair<std::shared_ptr<const std::string>, std::shared_ptr<const std::string>>>(
      left->text, r.text);
  out = diffRows(std::move(left->lines), std::move(r.lines), std::move(texts));
  out.Left = leftPath;
  out.Right = rightPath;
  out.LeftEOL = left->eol;
  out.RightEOL = r.eol;
  out.LeftFinalNL = left->finalNL;
  out.LeftMod = left->mod;
  out.RightFinalNL = r.finalNL;
  out.RightMod = r.mod;
  out.LeftEncoding = encodingName(left->encoding);
  out.RightEncoding = encodingName(r.encoding);
  return out;
}

namespace {

// A private folder for one call's temporary files, removed with what it holds.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = joinPath(base && *base ? base : "/tmp", "oc-diff-XXXXXX");
    if (makeTempDir(tmpl)) path_ = tmpl;
  }
  ~TempFolder() {
    if (path_.empty()) return;
    (void)localFs().removeFile(file());
    (void)localFs().removeDir(path_);
  }
  bool ok() const { return !path_.empty(); }
  std::string file() const { return joinPath(path_, "remote"); }

 private:
  std::string path_;
};

Status fetch(Fs& server, const std::string& from, const std::string& to) {
  OC_ASSIGN_OR_RETURN(auto reader, server.openRead(from));
  OC_ASSIGN_OR_RETURN(auto out, localFs().openWrite(to, 0600));
  std::string buf(256 * 1024, '\0');
  for (int64_t total = 0;;) {
    OC_ASSIGN_OR_RETURN(size_t n, reader->read(buf.data(), buf.size()));
    if (n == 0) break;
    total += static_cast<int64_t>(n);
    if (total > kTextSizeLimit) return fail(from + " ist größer als 8 MB", ErrCode::BadArgument);
    OC_TRY(out->write(buf.data(), n));
  }
  OC_TRY(out->close());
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
