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

// put() for a text that is mostly short (a line, a number): up to sixteen bytes are
// moved in two overlapping steps instead of a call.
[[gnu::always_inline]] inline char* putShort(char* p, std::string_view s) {
  const size_t n = s.size();
  const char* q = s.data();
  if (n >= 8 && n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, q, 8);
    std::memcpy(&tail, q + n - 8, 8);
    std::memcpy(p, &head, 8);
    std::memcpy(p + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t head, tail;
    std::memcpy(&head, q, 4);
    std::memcpy(&tail, q + n - 4, 4);
    std::memcpy(p, &head, 4);
    std::memcpy(p + n - 4, &tail, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; ++i) p[i] = q[i];
  } else {
    std::memcpy(p, q, n);
  }
  return p + n;
}

// The digits of all the numbers in [lo, hi), lo >= 0.
size_t digitsIn(int64_t lo, int64_t hi) {
  size_t n = 0, width = 1;
  for (int64_t below = 10; lo < hi; ++width) {
    const int64_t upto = std::min(hi, below);
    if (lo < upto) n += static_cast<size_t>(upto - lo) * width, lo = upto;
    if (below > INT64_MAX / 10) {  // the rest have the most digits an int64_t has
      n += static_cast<size_t>(hi - lo) * (width + 1);
      break;
    }
    below *= 10;
  }
  return n;
}

// A row's line number as text, counted up in place: the rows of a run number
// their lines one after the other.
class LineCounter {
 public:
  explicit LineCounter(int64_t v) {
    char digits[20];
    const size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
    begin_ = sizeof buf_ - n;
    std::memcpy(buf_ + begin_, digits, n);
  }
  std::string_view text() const { return {buf_ + begin_, sizeof buf_ - begin_}; }
  void next() {
    size_t i = sizeof buf_;
    while (i > begin_ && buf_[i - 1] == '9') buf_[--i] = '0';
    if (i == begin_) buf_[--begin_] = '1';
    else ++buf_[i - 1];
  }

 private:
  char buf_[24];
  size_t begin_;
};

// The bytes of lines [from, from + count) of one side (count rows with no line when from < 0).
size_t textBytes(const std::vector<std::string_view>& lines, int64_t from, int64_t count) {
  if (from < 0) return 0;
  size_t n = 0;
  for (int64_t i = 0; i < count; ++i) n += lines[static_cast<size_t>(from + i)].size();
  return n;
}

// The digits of the line numbers of `count` rows from index `from` (each "0" when from < 0).
size_t numberBytes(int64_t from, int64_t count) {
  return from < 0 ? static_cast<size_t>(count) : digitsIn(from + 1, from + 1 + count);
}

// Rows at most this many at a time get their room reserved at once.
constexpr int64_t kPlainStretch = 4096;

// The rows of a run whose texts need no escapes: each stretch of rows gets exactly
// its room at once and is filled without a look at the texts. `first`: the run's
// first row is the list's first (no comma before it).
void writePlainRun(std::string& out, const DiffRows& rows, const DiffRows::Run& run, bool first) {
  std::string head = ",";
  head.append(kRowKind).append(DiffRows::kindName(run.kind)).append(kRowLNum);
  const std::string_view* a = run.left < 0 ? nullptr : rows.leftLines().data() + run.left;
  const std::string_view* b = run.right < 0 ? nullptr : rows.rightLines().data() + run.right;
  LineCounter lNum(run.left < 0 ? 0 : run.left + 1), rNum(run.right < 0 ? 0 : run.right + 1);
  constexpr size_t fixed = kRowRNum.size() + kRowLeft.size() + kRowRight.size() + kRowEnd.size();
  for (int64_t at = 0; at < run.count;) {
    const int64_t end = std::min(run.count, at + kPlainStretch), n = end - at;
    const bool comma = !(first && at == 0);
    size_t room = static_cast<size_t>(n) * (head.size() + fixed) - (comma ? 0 : 1);
    room += numberBytes(run.left < 0 ? -1 : run.left + at, n) + numberBytes(run.right < 0 ? -1 : run.right + at, n);
    room += textBytes(rows.leftLines(), run.left < 0 ? -1 : run.left + at, n) +
            textBytes(rows.rightLines(), run.right < 0 ? -1 : run.right + at, n);
    const size_t was = out.size();
    out.resize_and_overwrite(was + room, [&](char* base, size_t) {
      char* p = put(base + was, std::string_view(head).substr(comma ? 0 : 1));
      for (int64_t i = at;;) {
        p = putShort(p, lNum.text());
        p = put(p, kRowRNum);
        p = putShort(p, rNum.text());
        p = put(p, kRowLeft);
        if (a) p = putShort(p, a[i]), lNum.next();
        p = put(p, kRowRight);
        if (b) p = putShort(p, b[i]), rNum.next();
        p = put(p, kRowEnd);
        if (++i == end) break;
        p = put(p, head);
      }
      return static_cast<size_t>(p - base);
    });
    at = end;
  }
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
    n += numberBytes(run.left, run.count) + numberBytes(run.right, run.count);
    n += textBytes(rows.leftLines(), run.left, run.count) + textBytes(rows.rightLines(), run.right, run.count);
  }
  return n;
}

void Codec<DiffRows>::write(std::string& out, const DiffRows& rows) {
  out += '[';
  bool first = true;
  for (const auto& run : rows.runs()) {
    if ((run.left < 0 || rows.leftPlain()) && (run.right < 0 || rows.rightPlain())) {
      writePlainRun(out, rows, run, first);
      first = false;
      continue;
    }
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
  out.Rows.setPlain(left->plain, r.plain);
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
