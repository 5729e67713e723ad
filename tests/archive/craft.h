// Archives made byte by byte for tests: entries no archiver would write (names that
// climb out, set-id bits, links) in zip, tar and gzip form, without any library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oc::testing {

struct CraftEntry {
  std::string name;
  std::string data;        // content, or the link text of a symlink
  unsigned mode = 0644;    // permission bits as stored (may carry 04000 etc.)
  char type = '0';         // tar type flag: '0' file, '5' folder, '2' symlink, '1' hard link, '6' pipe
};

inline uint32_t crc32Of(const std::string& s) {
  uint32_t c = 0xffffffffu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline void put16(std::string& o, uint32_t v) {
  o += char(v & 0xff);
  o += char((v >> 8) & 0xff);
}
inline void put32(std::string& o, uint32_t v) {
  put16(o, v & 0xffff);
  put16(o, v >> 16);
}

inline std::string tarArchive(const std::vector<CraftEntry>& entries) {
  std::string out;
  auto octal = [](char* field, size_t width, uint64_t v) {
    std::string s(width - 1, '0');
    for (size_t i = width - 1; i-- > 0 && v; v >>= 3) s[i] = char('0' + (v & 7));
    std::copy(s.begin(), s.end(), field);
  };
  for (const auto& e : entries) {
    char h[512] = {};
    std::copy(e.name.begin(), e.name.begin() + std::min<size_t>(e.name.size(), 100), h);
    octal(h + 100, 8, e.mode);
    octal(h + 108, 8, 0);
    octal(h + 116, 8, 0);
    bool hasData = e.type == '0';
    octal(h + 124, 12, hasData ? e.data.size() : 0);
    octal(h + 136, 12, 1700000000);
    h[156] = e.type;
    if (e.type == '1' || e.type == '2') std::copy(e.data.begin(), e.data.end(), h + 157);
    std::copy_n("ustar", 6, h + 257);
    h[263] = '0', h[264] = '0';
    std::fill(h + 148, h + 156, ' ');
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    octal(h + 148, 7, sum);
    h[155] = ' ';
    out.append(h, 512);
    if (hasData) {
      out += e.data;
      out.append((512 - e.data.size() % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

// Stored (uncompressed) deflate blocks in a gzip frame.
inline std::string gzipOf(const std::string& data) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  size_t pos = 0;
  do {
    size_t n = std::min<size_t>(65535, data.size() - pos);
    out += char(pos + n == data.size() ? 1 : 0);
    put16(out, uint32_t(n));
    put16(out, uint32_t(~n & 0xffff));
    out.append(data, pos, n);
    pos += n;
  } while (pos < data.size());
  put32(out, crc32Of(data));
  put32(out, uint32_t(data.size()));
  return out;
}

// Stored entries; every entry carries Unix permission bits (a folder entry's name
// ends in "/", a symlink's data is its text). mode 0 stores no bits at all.
// `utf8Names` sets the flag that says the names are UTF-8; without it they are
// stored as the bytes given, as old tools store their code page's names.
inline std::string zipArchive(const std::vector<CraftEntry>& entries, bool utf8Names = true) {
  std::string out, central;
  for (const auto& e : entries) {
    uint32_t offset = uint32_t(out.size());
    uint32_t crc = crc32Of(e.data);
    uint32_t kind = e.type == '5' ? 0040000 : e.type == '2' ? 0120000 : 0100000;
    uint32_t external = e.mode == 0 ? 0 : (kind | e.mode) << 16;
    auto common = [&](std::string& o) {
      put16(o, 20), put16(o, utf8Names ? 0x800 : 0), put16(o, 0), put16(o, 0), put16(o, 0x5821);
      put32(o, crc), put32(o, uint32_t(e.data.size())), put32(o, uint32_t(e.data.size()));
      put16(o, uint16_t(e.name.size())), put16(o, 0);
    };
    put32(out, 0x04034b50);
    common(out);
    out += e.name;
    out += e.data;
    put32(central, 0x02014b50);
    put16(central, (3 << 8) | 20);  // made on Unix: the external attributes hold the mode
    common(central);
    put16(central, 0), put16(central, 0), put16(central, 0);
    put32(central, external), put32(central, offset);
    central += e.name;
  }
  uint32_t cdOffset = uint32_t(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0), put16(out, uint16_t(entries.size())), put16(out, uint16_t(entries.size()));
  put32(out, uint32_t(central.size())), put32(out, cdOffset), put16(out, 0);
  return out;
}

}  // namespace oc::testing
