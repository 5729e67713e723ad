/*
 * Builds test media and rows for the media tests. A PNG is assembled chunk by chunk, with each
 * chunk carrying a CRC-32 over its type and body. Data URLs are decoded with OpenSSL's base64
 * block decoder. localRow() stats a local path and passes it through toEntry(), so the JSON row
 * carries the values the listing code derives.
 */
#include "support/media.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>

#include "core/paths.h"
#include "fs/listing.h"

namespace oc::testing {
namespace {

// Table-driven CRC-32 with all-ones start and final inversion, as PNG chunk trailers use. The
// table is built once, on first use.
uint32_t crc32(const std::string& data) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void be32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
}

// The length counts only the body. The CRC covers the type and the body, not the length.
void chunk(std::string& out, const char* type, const std::string& body) {
  be32(out, uint32_t(body.size()));
  std::string typed = std::string(type, 4) + body;
  out += typed;
  be32(out, crc32(typed));
}

}  // namespace

// The MIME type lies between "data:" and the first ';'. EVP_DecodeBlock yields 3 bytes per 4
// characters, padding included, so trailing '=' are subtracted. For example, 8 characters ending
// "==" give n = 6 and a 4-byte result.
std::string decodeDataUrl(const std::string& url, std::string* mime) {
  auto comma = url.find(',');
  if (url.rfind("data:", 0) != 0 || comma == std::string::npos) return "";
  if (mime) *mime = url.substr(5, url.find(';') - 5);
  std::string b64 = url.substr(comma + 1);
  std::string out(b64.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(b64.data()),
                          int(b64.size()));
  if (n < 0) return "";
  size_t pad = b64.size() >= 2 ? (b64.end()[-1] == '=') + (b64.end()[-2] == '=') : 0;
  out.resize(size_t(n) - pad);
  return out;
}

std::string pngDeclaring(uint32_t width, uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  chunk(png, "IHDR", ihdr);
  // A zlib stream of one empty stored block: far too little data, but the size is
  // all a reader that decodes before it checks needs to go wrong.
  chunk(png, "IDAT", std::string("\x78\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01", 11));
  chunk(png, "IEND", "");
  return png;
}

// stat follows links, and the row always reports isSymlink and hidden as false.
Json localRow(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  EntryStat es;
  es.isDir = S_ISDIR(st.st_mode);
  es.size = st.st_size;
  es.perm = st.st_mode & 0777;
  es.mtime = st.st_mtime;
  FileEntry e = toEntry(lastPathElement(path), path, es);
  return Json{{"name", e.Name}, {"path", e.Path}, {"isDir", e.IsDir}, {"isSymlink", false}, {"size", e.Size},
              {"mode", e.Mode}, {"modeOctal", e.ModeOctal}, {"modTime", e.ModTime}, {"hidden", false}};
}

}  // namespace oc::testing
