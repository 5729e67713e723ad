// Small EXIF blocks made in the test, for the cases the sample photos do not show:
// a TIFF structure with the camera, capture time and GPS tags chosen per case,
// wrapped into a JPEG or placed inside another container's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oc::testing {

struct ExifSpec {
  std::optional<std::string> make, model;  // written as given, zero bytes included
  std::optional<std::string> taken;        // DateTimeOriginal, "YYYY:MM:DD hh:mm:ss"
  std::optional<std::pair<double, double>> gps;
};

// A little-endian TIFF structure: IFD0 (Make, Model, pointers), the Exif IFD and
// the GPS IFD, each entry's data after its IFD.
inline std::string tiffBlock(const ExifSpec& spec) {
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::string data;  // inline when 4 bytes or fewer
  };
  auto u16 = [](uint16_t v) { return std::string{char(v & 0xff), char(v >> 8)}; };
  auto u32 = [](uint32_t v) { return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)}; };
  auto ascii = [](uint16_t tag, std::string text) {
    text.push_back('\0');
    return Entry{tag, 2, uint32_t(text.size()), text};
  };
  auto rationals = [&](uint16_t tag, double deg) {
    double d = deg < 0 ? -deg : deg;
    uint32_t whole = uint32_t(d), minutes = uint32_t((d - whole) * 60);
    uint32_t sec100 = uint32_t(((d - whole) * 60 - minutes) * 60 * 100 + 0.5);
    return Entry{tag, 5, 3, u32(whole) + u32(1) + u32(minutes) + u32(1) + u32(sec100) + u32(100)};
  };
  // An IFD at `at` with its data behind it; `more` is patched into pointer entries later.
  auto ifd = [&](uint32_t at, const std::vector<Entry>& entries) {
    std::string head = u16(uint16_t(entries.size())), data;
    uint32_t dataAt = at + 2 + 12 * uint32_t(entries.size()) + 4;
    for (const auto& e : entries) {
      head += u16(e.tag) + u16(e.type) + u32(e.count);
      if (e.data.size() <= 4) {
        head += e.data + std::string(4 - e.data.size(), '\0');
      } else {
        head += u32(dataAt + uint32_t(data.size()));
        data += e.data;
        if (data.size() % 2) data.push_back('\0');
      }
    }
    return head + u32(0) + data;
  };
  std::vector<Entry> exifEntries, gpsEntries;
  if (spec.taken) exifEntries.push_back(ascii(0x9003, *spec.taken));
  if (spec.gps) {
    gpsEntries.push_back(ascii(0x0001, spec.gps->first < 0 ? "S" : "N"));
    gpsEntries.push_back(rationals(0x0002, spec.gps->first));
    gpsEntries.push_back(ascii(0x0003, spec.gps->second < 0 ? "W" : "E"));
    gpsEntries.push_back(rationals(0x0004, spec.gps->second));
  }
  std::vector<Entry> ifd0;
  if (spec.make) ifd0.push_back(ascii(0x010F, *spec.make));
  if (spec.model) ifd0.push_back(ascii(0x0110, *spec.model));
  size_t exifPtr = ifd0.size();
  ifd0.push_back({0x8769, 4, 1, u32(0)});
  size_t gpsPtr = ifd0.size();
  if (spec.gps) ifd0.push_back({0x8825, 4, 1, u32(0)});
  // Sizes first, then the pointers.
  uint32_t ifd0At = 8;
  uint32_t exifAt = ifd0At + uint32_t(ifd(ifd0At, ifd0).size());
  uint32_t gpsAt = exifAt + uint32_t(ifd(exifAt, exifEntries).size());
  ifd0[exifPtr].data = u32(exifAt);
  if (spec.gps) ifd0[gpsPtr].data = u32(gpsAt);
  std::string out = std::string("II\x2a\0", 4) + u32(ifd0At) + ifd(ifd0At, ifd0) + ifd(exifAt, exifEntries);
  if (spec.gps) out += ifd(gpsAt, gpsEntries);
  return out;
}

// "Exif", two zero bytes and the TIFF block: the APP1 payload and what the scan looks for.
inline std::string exifPayload(const ExifSpec& spec) { return std::string("Exif\0\0", 6) + tiffBlock(spec); }

// A JPEG that is only its markers: SOI, APP1 with the EXIF block, EOI.
inline std::string jpegWithExif(const ExifSpec& spec) {
  std::string payload = exifPayload(spec);
  uint16_t len = uint16_t(payload.size() + 2);
  return std::string("\xFF\xD8\xFF\xE1", 4) + char(len >> 8) + char(len & 0xff) + payload + std::string("\xFF\xD9", 2);
}

}  // namespace oc::testing
