#include "sync/filters.h"

#include <algorithm>

#include "core/text.h"

namespace oc {
namespace {

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One character of a name: a UTF-8 sequence, or a single byte where the text is
// not valid UTF-8 (names are bytes; nothing may make the matcher lose its place).
char32_t nextChar(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len <= 1 || i + len > s.size()) {
    ++i;
    return b;
  }
  char32_t c = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      ++i;
      return b;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  i += len;
  return c;
}

// Where the class that opens at `p` (just after "[") ends: the index just after its
// "]", or npos when it is malformed (never closed, or closed with nothing in it).
size_t classEnd(std::string_view pat, size_t p) {
  if (p < pat.size() && pat[p] == '^') ++p;
  size_t first = p;
  while (p < pat.size() && pat[p] != ']') {
    if (pat[p] == '/') return std::string_view::npos;  // a class never matches "/"
    ++p;
  }
  if (p >= pat.size() || p == first) return std::string_view::npos;
  return p + 1;
}

// `c` against the class body pat[from, to) (without the brackets).
bool classMatches(std::string_view pat, size_t from, size_t to, char32_t c) {
  bool negate = pat[from] == '^';
  if (negate) ++from;
  bool hit = false;
  size_t i = from;
  while (i < to) {
    char32_t lo = nextChar(pat, i);
    char32_t hi = lo;
    // "a-z" is a range; a "-" first or last is itself.
    if (i + 1 < to && pat[i] == '-') {
      ++i;
      hi = nextChar(pat, i);
    }
    if (lo <= c && c <= hi) hit = true;
  }
  return hit != negate;
}

bool validGlob(std::string_view pat) {
  for (size_t i = 0; i < pat.size(); ++i) {
    if (pat[i] != '[') continue;
    size_t end = classEnd(pat, i + 1);
    if (end == std::string_view::npos) return false;
    i = end - 1;
  }
  return true;
}

// One element (no "/" in either text) of a valid pattern. "*" backtracks to the
// last star only, which is enough since a star matches any run.
bool matchElement(std::string_view pat, std::string_view text) {
  size_t p = 0, t = 0;
  size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pat.size() && pat[p] == '*') {
      while (p < pat.size() && pat[p] == '*') ++p;
      starP = p;
      starT = t;
      continue;
    }
    if (p < pat.size()) {
      size_t tNext = t;
      char32_t c = nextChar(text, tNext);
      if (pat[p] == '?') {
        ++p;
        t = tNext;
        continue;
      }
      if (pat[p] == '[') {
        size_t end = classEnd(pat, p + 1);
        if (classMatches(pat, p + 1, end - 1, c)) {
          p = end;
          t = tNext;
          continue;
        }
      } else {
        size_t pNext = p;
        if (nextChar(pat, pNext) == c) {
          p = pNext;
          t = tNext;
          continue;
        }
      }
    }
    if (starP == std::string_view::npos) return false;
    // Let the last star take one more character and try again from there.
    p = starP;
    nextChar(text, starT);
    t = starT;
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

// A valid pattern over a whole text: every "/" of the text must meet a "/" of the
// pattern, so the two are compared element by element.
bool matchValid(std::string_view pat, std::string_view text) {
  while (true) {
    size_t ps = pat.find('/'), ts = text.find('/');
    if ((ps == std::string_view::npos) != (ts == std::string_view::npos)) return false;
    if (ps == std::string_view::npos) return matchElement(pat, text);
    if (!matchElement(pat.substr(0, ps), text.substr(0, ts))) return false;
    pat.remove_prefix(ps + 1);
    text.remove_prefix(ts + 1);
  }
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string slashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// "a/b" under "a": equal, or the prefix followed by "/".
bool atOrBelow(std::string_view rel, std::string_view base) {
  return startsWith(rel, base) && (rel.size() == base.size() || rel[base.size()] == '/');
}

}  // namespace

std::string nfc(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  return toNFC(text);
}

bool globMatch(std::string_view pattern, std::string_view text) {
  return validGlob(pattern) && matchValid(pattern, text);
}

bool ExclPat::match(std::string_view rel, std::string_view name) const {
  if (!valid) return false;
  if (anchored) return matchValid(pat, rel);
  if (segs == 1) return matchValid(pat, name);
  // The last `segs` elements of rel: step back over segs - 1 slashes, then to the
  // start of the element before them.
  size_t end = rel.size();
  for (int k = 1; k < segs; ++k) {
    size_t slash = end == 0 ? std::string_view::npos : rel.rfind('/', end - 1);
    if (slash == std::string_view::npos) return false;  // fewer elements than the pattern
    end = slash;
  }
  size_t slash = end == 0 ? std::string_view::npos : rel.rfind('/', end - 1);
  size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return matchValid(pat, rel.substr(start));
}

std::vector<ExclPat> compileExcludes(const std::vector<std::string>& patterns) {
  std::vector<ExclPat> out;
  for (const auto& raw : patterns) {
    std::string text = slashes(trimSpace(raw));
    std::string_view s = text;
    if (s.size() > 1 && startsWith(s, "./")) s.remove_prefix(2);
    bool anchored = !s.empty() && s.front() == '/';
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    while (startsWith(s, "**/")) {
      s.remove_prefix(3);
      while (!s.empty() && s.front() == '/') s.remove_prefix(1);
      anchored = false;
    }
    while (true) {
      size_t before = s.size();
      if (s.size() > 2 && endsWith(s, "/**")) s.remove_suffix(3);
      while (!s.empty() && s.back() == '/') s.remove_suffix(1);
      if (s.size() == before) break;
    }
    if (s.empty()) continue;
    ExclPat p;
    p.pat = nfc(s);
    p.anchored = anchored;
    p.segs = static_cast<int>(std::count(p.pat.begin(), p.pat.end(), '/')) + 1;
    p.valid = validGlob(p.pat);
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> normIncludes(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& raw : paths) {
    std::string text = slashes(trimSpace(raw));
    std::string_view s = text;
    if (s.size() > 1 && startsWith(s, "./")) s.remove_prefix(2);
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    if (!s.empty()) out.push_back(nfc(s));
  }
  return out;
}

namespace {

// The tests below on texts that are already NFC.
bool excludedNfc(std::string_view rel, std::string_view name, const std::vector<ExclPat>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const ExclPat& p) { return p.match(rel, name); });
}

bool keepNfc(std::string_view rel, const std::vector<std::string>& includes) {
  if (includes.empty()) return true;
  return std::any_of(includes.begin(), includes.end(), [&](const std::string& inc) { return atOrBelow(rel, inc); });
}

bool recurseNfc(std::string_view rel, const std::vector<std::string>& includes) {
  if (keepNfc(rel, includes)) return true;
  return std::any_of(includes.begin(), includes.end(), [&](const std::string& inc) {
    return inc.size() > rel.size() && startsWith(inc, rel) && inc[rel.size()] == '/';
  });
}

}  // namespace

bool excludedBy(std::string_view rel, std::string_view name, const std::vector<ExclPat>& patterns) {
  if (patterns.empty()) return false;
  return excludedNfc(nfc(rel), nfc(name), patterns);
}

bool includeKeep(std::string_view rel, const std::vector<std::string>& includes) {
  return includes.empty() || keepNfc(nfc(rel), includes);
}

bool includeRecurse(std::string_view rel, const std::vector<std::string>& includes) {
  return includes.empty() || recurseNfc(nfc(rel), includes);
}

PreparedFilter::PreparedFilter(const SyncFilter& raw)
    : excludes_(compileExcludes(raw.exclude)), includes_(normIncludes(raw.include)), maxSize_(raw.maxSize) {}

PreparedFilter::Verdict PreparedFilter::judge(std::string_view rel, std::string_view name, bool isDir,
                                              int64_t size) const {
  if (name == kSyncTrashName) return {};
  if (!isDir && maxSize_ > 0 && size > maxSize_) return {};
  // Most names are ASCII, which is its own NFC: no copies then.
  std::string relBuf, nameBuf;
  if (!isAscii(rel)) rel = relBuf = toNFC(rel);
  if (!isAscii(name)) name = nameBuf = toNFC(name);
  if (excludedNfc(rel, name, excludes_)) return {};
  if (isDir) return {keepNfc(rel, includes_), recurseNfc(rel, includes_)};
  return {keepNfc(rel, includes_), false};
}

}  // namespace oc
