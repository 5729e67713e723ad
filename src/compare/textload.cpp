#include "compare/textload.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/file_writer.h"
#include "core/fileio.h"
#include "core/memory.h"
#include "core/oserror.h"
#include "core/paths.h"
#include "core/text.h"
#include "fs/local_fs.h"
#include "transfer/copyguard.h"

namespace oc {
namespace {

// Sixteen bytes as one value: the compiler turns operations on it into the
// machine's vector instructions; a comparison gives -1 in each byte where it holds.
using Bytes16 = signed char __attribute__((vector_size(16)));

// The lines of `all` (split at "\n", which it holds `breaks` of) into `out`, sixteen
// bytes a step: lines are mostly short, and a search call per line costs more than
// the line.
void splitLines(std::string_view all, size_t breaks, std::vector<std::string_view>& out) {
  out.reserve(breaks + 1);
  preferLargePages(out.data(), out.capacity() * sizeof(std::string_view));  // before the first touch
  out.resize(breaks + 1);
  std::string_view* w = out.data();
  const char* p = all.data();
  const size_t n = all.size();
  size_t start = 0, i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 16 <= n; i += 16) {
      Bytes16 v;
      std::memcpy(&v, p + i, 16);
      const Bytes16 hit = v == '\n';
      uint64_t halves[2];
      std::memcpy(halves, &hit, 16);
      for (size_t h = 0; h < 2; ++h)
        for (uint64_t bits = halves[h] & 0x8080808080808080ULL; bits; bits &= bits - 1) {
          const size_t nl = i + 8 * h + static_cast<size_t>(std::countr_zero(bits) >> 3);
          *w++ = std::string_view(p + start, nl - start);
          start = nl + 1;
        }
    }
  }
  for (; i < n; ++i)
    if (p[i] == '\n') *w++ = std::string_view(p + start, i - start), start = i + 1;
  *w = std::string_view(p + start, n - start);
}

// The number of line feeds, whether any carriage return occurs, and whether the
// lines are plain JSON text (no byte that an answer has to escape or check), in one
// pass.
struct BreakCount {
  size_t lf = 0;
  bool cr = false;
  bool plain = true;
};
BreakCount countBreaks(std::string_view s) {
  BreakCount out;
  Bytes16 crs{}, special{}, lfs{};
  auto any = [](Bytes16 v) {
    for (int k = 0; k < 16; ++k)
      if (v[k]) return true;
    return false;
  };
  auto drain = [&] {  // each byte of lfs counts the line feeds of its lane, at most 127
    for (int k = 0; k < 16; ++k) out.lf += static_cast<size_t>(lfs[k]);
    lfs = Bytes16{};
  };
  size_t i = 0;
  for (int steps = 0; i + 16 <= s.size(); i += 16) {
    Bytes16 v;
    std::memcpy(&v, s.data() + i, 16);
    const Bytes16 lf = v == '\n', cr = v == '\r';
    lfs -= lf;
    crs |= cr;
    // Below a space as a signed byte: the control characters and every byte above 0x7F.
    special |= ((v < ' ') & ~lf & ~cr) | (v == '"') | (v == '\\');
    if (++steps == 127) drain(), steps = 0;
  }
  drain();
  bool cr = any(crs), odd = any(special);
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    out.lf += c == '\n';
    cr |= c == '\r';
    odd |= (c < 0x20 && c != '\n' && c != '\r') || c == '"' || c == '\\' || c >= 0x80;
  }
  out.cr = cr;
  out.plain = !odd;
  return out;
}

int64_t millisOf(const FsStat& st) { return st.mtime * 1000 + st.mtimeNs / 1000000; }

// Length of the valid UTF-8 sequence at s[i] (1..4), 0 when it is invalid, -1 when
// it is cut short by the end of s.
int utf8SeqLen(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  int len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c == 0xE0) len = 3, lo = 0xA0;
  else if (c == 0xED) len = 3, hi = 0x9F;  // no surrogates
  else if (c >= 0xE1 && c <= 0xEF) len = 3;
  else if (c == 0xF0) len = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) len = 4;
  else if (c == 0xF4) len = 4, hi = 0x8F;  // nothing above U+10FFFF
  else return 0;
  for (int k = 1; k < len; ++k) {
    if (i + k >= s.size()) return -1;
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if (cc < (k == 1 ? lo : 0x80) || cc > (k == 1 ? hi : 0xBF)) return 0;
  }
  return len;
}

// The window test: `cut` tells that the content goes on after the window.
bool windowLooksBinary(std::string_view w, bool cut) {
  if (std::memchr(w.data(), 0, w.size())) return true;
  for (size_t i = 0; i < w.size();) {
    const auto c = static_cast<unsigned char>(w[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len = utf8SeqLen(w, i);
    if (len == 0) return true;
    if (len < 0) return !cut;
    i += static_cast<size_t>(len);
  }
  return false;
}

// The file in one buffer that the reads fill directly (no zeroing first), sized
// from its status plus one byte, so a file that grew since shows at once.
Result<std::string> readWhole(const std::string& path, int64_t size) {
  OC_ASSIGN_OR_RETURN(auto file, localFs().openRead(path));
  std::string data;
  size_t have = 0;
  std::optional<Error> err;
  bool eof = false;
  while (!eof && !err) {
    const size_t want = have <= static_cast<size_t>(size) ? static_cast<size_t>(size) + 1 : have + 65536;
    data.resize_and_overwrite(want, [&](char* p, size_t) {
      if (have == 0) preferLargePages(p, want);
      while (have < want) {
        auto r = file->read(p + have, want - have);
        if (!r) {
          err = r.error();
          break;
        }
        if (*r == 0) {
          eof = true;
          break;
        }
        have += *r;
      }
      return have;
    });
  }
  if (err) return std::unexpected(*err);
  return data;
}

}  // namespace

// The binary test of a window of a file's first bytes, by the encoding its mark names.
bool headLooksBinary(std::string_view w, bool cut) {
  if (w.starts_with("\xEF\xBB\xBF")) return windowLooksBinary(w.substr(3), cut);
  if (w.starts_with("\xFF\xFE") || w.starts_with("\xFE\xFF")) {
    const std::string_view units = w.substr(2);
    if (!cut && units.size() % 2 != 0) return true;
    for (size_t i = 0; i + 1 < units.size(); i += 2)
      if (units[i] == 0 && units[i + 1] == 0) return true;
    return false;
  }
  return std::memchr(w.data(), 0, w.size()) != nullptr;
}

bool looksBinary(std::string_view bytes) {
  return headLooksBinary(bytes.substr(0, kBinaryWindow), bytes.size() > kBinaryWindow);
}

Result<TextLines> loadTextLines(const std::string& path) {
  OC_ASSIGN_OR_RETURN(FsStat st, localFs().stat(path));
  if (st.isDir()) return fail(path + " ist ein Ordner", ErrCode::IsDir);
  if (st.size > kTextSizeLimit) return fail(path + " ist größer als 8 MB", ErrCode::BadArgument);
  OC_ASSIGN_OR_RETURN(std::string raw, readWhole(path, st.size));
  auto decoded = decodeText(std::move(raw), kBinaryWindow);
  if (!decoded) return fail(path + " sieht nach einer Binärdatei aus", ErrCode::BadArgument);
  std::string data = std::move(decoded->text);

  // "\r\n" only when more than half of the line feeds belong to such pairs.
  const auto [lfs, hasCR, plain] = countBreaks(data);
  size_t lf = lfs, crlf = 0;
  if (hasCR)
    for (size_t i = 0; (i = data.find('\n', i)) != std::string::npos; ++i)
      if (i > 0 && data[i - 1] == '\r') ++crlf;
  TextLines out;
  out.eol = lf / 2 < crlf ? "\r\n" : "\n";
  out.finalNL = !data.empty() && (data.back() == '\n' || data.back() == '\r');
  out.mod = millisOf(st);
  out.encoding = decoded->encoding;
  out.plain = plain;
  // A file that holds anything holds a line, if only an empty one.
  const bool hasLine = !data.empty();

  // Every "\r\n" and every lone "\r" becomes "\n", in place.
  if (hasCR) {
    size_t w = 0;
    for (size_t r = 0; r < data.size(); ++r) {
      if (data[r] == '\r') {
        data[w++] = '\n';
        if (r + 1 < data.size() && data[r + 1] == '\n') ++r;
      } else {
        data[w++] = data[r];
      }
    }
    data.resize(w);
    lf = countBreaks(data).lf;
  }
  if (!data.empty() && data.back() == '\n') data.pop_back(), --lf;

  auto text = std::make_shared<std::string>(std::move(data));
  if (!text->empty()) {
    splitLines(*text, lf, out.lines);
  } else if (hasLine) {
    out.lines.emplace_back();
  }
  out.text = std::move(text);
  return out;
}

Result<MergeLines> readMergeLines(const std::string& path) {
  OC_ASSIGN_OR_RETURN(TextLines t, loadTextLines(path));
  MergeLines out;
  out.lines.assign(t.lines.begin(), t.lines.end());
  out.eol = std::move(t.eol);
  out.encoding = t.encoding;
  return out;
}

FileTailInfo fileTail(const std::string& path) {
  FileTailInfo out;
  auto st = localFs().stat(path);
  if (!st) return out;
  out.mod = millisOf(*st);
  if (st->size > 0) {
    char c = 0;
    if (readLocalAt(path, st->size - 1, &c, 1).value_or(0) == 1) out.finalNL = c == '\n' || c == '\r';
  }
  return out;
}

bool fileIsText(const std::string& rawPath) {
  const std::string path = trimSpace(rawPath);
  auto st = localFs().stat(path);
  if (!st || st->isDir() || st->size > kTextSizeLimit) return false;
  auto file = localFs().openRead(path);
  if (!file) return false;
  char buf[kBinaryWindow];
  auto r = (*file)->read(buf, sizeof buf);
  if (!r) return false;
  return !headLooksBinary(std::string_view(buf, *r), st->size > static_cast<int64_t>(*r));
}

TextDoc readTextForEdit(const std::string& path) {
  TextDoc doc;
  auto t = loadTextLines(path);
  if (!t) {
    doc.Error = t.error().message;
    return doc;
  }
  // The lines joined with "\n" are the normalised text itself.
  doc.Text = *t->text;
  doc.EOL = t->eol;
  doc.Encoding = encodingName(t->encoding);
  auto tail = fileTail(path);
  doc.FinalNL = tail.finalNL;
  doc.Mod = tail.mod;
  return doc;
}

Result<int64_t> saveDiffSide(const std::string& rawPath, const std::vector<std::string>& lines, const std::string& eol,
                             bool finalNL, int64_t expectedMod) {
  std::string path = trimSpace(rawPath);
  if (auto real = resolvedPath(path)) path = *real;  // write the link's target, keep the link

  OC_ASSIGN_OR_RETURN(FsStat st, localFs().stat(path));
  if (st.isDir()) return fail(path + " ist ein Ordner", ErrCode::IsDir);
  if (expectedMod != 0 && millisOf(st) != expectedMod) return fail(kDiffChangedOnDisk);

  const std::string_view br = eol == "\r\n" ? std::string_view("\r\n") : std::string_view("\n");
  std::string content;
  size_t total = 0;
  for (const auto& l : lines) total += l.size() + br.size();
  content.reserve(total);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) content += br;
    content += lines[i];
  }
  if (finalNL && !lines.empty()) content += br;
  // Saved back in the encoding the file has.
  if (const TextEncoding enc = fileEncoding(path); enc != TextEncoding::Utf8) {
    OC_ASSIGN_OR_RETURN(content, encodeText(content, enc));
  }

  // The file keeps its permission bits and, where we may change it, its owner.
  OC_TRY(replaceFile(path, content, WriteOptions{.rule = ModeRule::KeepTarget}));
  auto after = localFs().stat(path);
  if (!after) return int64_t{0};
  return millisOf(*after);
}

std::string resolvePathForCompare(const std::string& path) { return pathKey(path); }

TextEncoding fileEncoding(const std::string& path) {
  auto st = localFs().stat(path);
  if (!st || !st->isRegular() || st->size > kTextSizeLimit) return TextEncoding::Utf8;
  auto raw = readWhole(path, st->size);
  return raw ? detectEncoding(*raw) : TextEncoding::Utf8;
}

}  // namespace oc
