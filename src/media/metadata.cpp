/*
 * Builds summary lines and rename fields from a file's time, the EXIF capture time, camera and GPS
 * of photos, and audio tags. EXIF and tags come through functions loaded from a module, so a
 * missing module yields no data rather than an error. The source is picked by lower-case
 * extension: listed raw and JPEG/TIFF files go to the module through an open descriptor, while
 * PNG, HEIF, WebP and AVIF are searched in their first 2 MiB. The batch functions spread the paths
 * over workers, each writing only its own slot, and renameMetaBatch also starts loading the
 * gazetteer for place names.
 */
#include "media/metadata.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <string_view>

#include "core/fileio.h"
#include "core/module.h"
#include "core/parallel.h"
#include "core/paths.h"
#include "core/regular_file.h"
#include "fs/local_fs.h"
#include "media/geoplace.h"
#include "modules/metadata/metadata_api.h"

namespace oc {
namespace {

constexpr const char* kModule = "orlith-metadata.so";
constexpr size_t kScanHead = 2 * 1024 * 1024;
// Files are read a few at a time: most of a file's time is the library's parsing.
constexpr size_t kFilesPerWorker = 16;
constexpr size_t kMaxWorkers = 4;

// These are decoded by the module from the open file.
constexpr std::array<std::string_view, 11> kExifExts = {".jpg", ".jpeg", ".tif", ".tiff", ".dng", ".nef",
                                                        ".cr2", ".arw",  ".orf", ".rw2",  ".pef"};
// For these formats EXIF is searched for in the file head.
constexpr std::array<std::string_view, 5> kScanExts = {".png", ".heic", ".heif", ".webp", ".avif"};
// Photos whose summary carries the capture time and camera.
constexpr std::array<std::string_view, 9> kPhotoExts = {".jpg", ".jpeg", ".tif", ".tiff", ".png",
                                                        ".heic", ".heif", ".webp", ".avif"};
constexpr std::array<std::string_view, 7> kAudioExts = {".mp3", ".mp4", ".m4a", ".m4b", ".aac", ".ogg", ".flac"};

template <size_t N>
bool oneOf(const std::array<std::string_view, N>& set, std::string_view ext) {
  return std::find(set.begin(), set.end(), ext) != set.end();
}

// The length of the white-space character at the start of `s` (any Unicode white
// space, as UTF-8), or 0.
size_t spaceAt(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  // ASCII space and tab through carriage return count as one byte; the longer checks compare the
  // raw UTF-8 bytes of the other white-space characters.
  if (b(0) == ' ' || (b(0) >= '\t' && b(0) <= '\r')) return 1;
  if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() >= 3) {
    uint32_t cp = (uint32_t(b(0)) << 16) | (uint32_t(b(1)) << 8) | b(2);
    if (cp == 0xE19A80 /* U+1680 */ || (cp >= 0xE28080 && cp <= 0xE2808A) /* U+2000..200A */ ||
        cp == 0xE280A8 || cp == 0xE280A9 || cp == 0xE280AF || cp == 0xE2819F || cp == 0xE38080)
      return 3;
  }
  return 0;
}

std::string_view trimSpace(std::string_view s) {
  while (size_t n = spaceAt(s)) s.remove_prefix(n);
  // Trailing white space: walk back over whole characters.
  for (;;) {
    bool cut = false;
    // A tail of n bytes is cut only when it is exactly one white-space character, so a multi-byte
    // character is never split: for "a" followed by a no-break space, n = 1 fails and n = 2
    // matches.
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
      if (spaceAt(s.substr(s.size() - n)) == n) {
        s.remove_suffix(n);
        cut = true;
        break;
      }
    if (!cut) return s;
  }
}

std::string localStamp(time_t t, const char* format) {
  struct tm tmv {};
  // A time that localtime_r cannot convert, or a stamp too long for 64 bytes (strftime then
  // answers 0), yields an empty string.
  if (!::localtime_r(&t, &tmv)) return {};
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, format, &tmv);
  return std::string(buf, n);
}

std::optional<int64_t> modTime(const std::string& path) {
  auto st = localFs().stat(path);
  if (!st) return std::nullopt;
  return st->mtime;
}

std::string joinItems(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += "; ";
    out += item;
  }
  return out;
}

// Callback for the module. Each field code stores its text in the ExifBlock passed as ctx, unknown
// codes are ignored, and isText is kept only for make and model.
void collectExif(void* ctx, int field, int isText, const char* text, size_t len) {
  auto& block = *static_cast<ExifBlock*>(ctx);
  std::string value(text, len);
  switch (field) {
    case OC_EXIF_DATETIME: block.dateTime = std::move(value); break;
    case OC_EXIF_MAKE:
      block.make = std::move(value);
      block.makeIsText = isText != 0;
      break;
    case OC_EXIF_MODEL:
      block.model = std::move(value);
      block.modelIsText = isText != 0;
      break;
  }
}

// Copies the numeric results beside the text fields; it always yields a block.
std::optional<ExifBlock> fromNumbers(ExifBlock block, const OcExifNumbers& n) {
  block.hasGps = n.hasGps != 0;
  block.lat = n.lat;
  block.lon = n.lon;
  return block;
}

// The first 2 MiB of a regular file, read with one call.
std::optional<std::string> readHead(const std::string& path) {
  auto file = localFs().openRead(path);
  if (!file) return std::nullopt;
  // Reads once into a 2 MiB buffer and then shrinks it to the bytes read; a short file gives a
  // short head, and a failed read gives none.
  std::string buf(kScanHead, '\0');
  auto n = (*file)->read(buf.data(), buf.size());
  if (!n) return std::nullopt;
  buf.resize(*n);
  return buf;
}

uint32_t be32(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
         uint8_t(b[at + 3]);
}
uint32_t le32(std::string_view b, size_t at) {
  return uint8_t(b[at]) | (uint32_t(uint8_t(b[at + 1])) << 8) | (uint32_t(uint8_t(b[at + 2])) << 16) |
         (uint32_t(uint8_t(b[at + 3])) << 24);
}

// The payload of PNG's "eXIf" chunk or WebP's "EXIF" chunk within `head`: a bare
// TIFF block (some writers put "Exif" and two zero bytes before it).
std::string_view exifChunk(std::string_view head) {
  // PNG chunks are length (big-endian), type, data and a 4-byte check, hence 12 + len. The payload
  // is cut to what the head holds, and the search stops at IEND or at a length longer than the
  // head.
  if (head.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) {
    for (size_t at = 8; at + 8 <= head.size();) {
      const uint32_t len = be32(head, at);
      std::string_view type = head.substr(at + 4, 4);
      if (type == "eXIf") return head.substr(at + 8, std::min<size_t>(len, head.size() - at - 8));
      if (type == "IEND" || len > head.size()) break;
      at += 12 + size_t(len);
    }
  } else if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") {
    // WebP's RIFF chunks start after the 12-byte header: fourcc, little-endian length, then data
    // padded to an even size, hence 8 + len + (len & 1).
    for (size_t at = 12; at + 8 <= head.size();) {
      const uint32_t len = le32(head, at + 4);
      if (head.substr(at, 4) == "EXIF") return head.substr(at + 8, std::min<size_t>(len, head.size() - at - 8));
      if (len > head.size()) break;
      at += 8 + size_t(len) + (len & 1);
    }
  }
  return {};
}

std::optional<ExifBlock> scanForExif(const std::string& head) {
  auto fromBytes = moduleFunction<OcExifFromBytes>(kModule, "oc_exif_from_bytes");
  if (!fromBytes) return std::nullopt;
  // An empty span is never passed to the module; a decode succeeds only when the module reports
  // success.
  auto decode = [&](std::string_view bytes) -> std::optional<ExifBlock> {
    ExifBlock block;
    OcExifNumbers numbers{};
    if (bytes.empty() ||
        !(*fromBytes)(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), collectExif, &block, &numbers))
      return std::nullopt;
    return fromNumbers(std::move(block), numbers);
  };
  // The container's own chunk first, where it has one; then the marker anywhere.
  if (auto block = decode(exifChunk(head))) return block;
  // The two markers differ in the byte order of the TIFF block that follows. Decoding starts at
  // the marker, and the first one that decodes wins.
  static constexpr std::string_view kMarkers[] = {{"Exif\0\0MM\0\x2a", 10}, {"Exif\0\0II\x2a\0", 10}};
  for (std::string_view marker : kMarkers) {
    size_t at = head.find(marker);
    if (at == std::string::npos) continue;
    if (auto block = decode(std::string_view(head).substr(at))) return block;
  }
  return std::nullopt;
}

// The EXIF block of a photo or raw file decoded from the open file (by its
// descriptor: a pipe put at the path is never opened).
std::optional<ExifBlock> exifFromFile(const std::string& path) {
  auto fromFile = moduleFunction<OcExifFromFile>(kModule, "oc_exif_from_file");
  if (!fromFile) return std::nullopt;
  auto fd = openRegularFile(path);
  if (!fd) return std::nullopt;
  ExifBlock block;
  OcExifNumbers numbers{};
  // The module is given the descriptor's path, so it reads the file opened here.
  if (!(*fromFile)(descriptorPath(fd->get()).c_str(), collectExif, &block, &numbers)) return std::nullopt;
  return fromNumbers(std::move(block), numbers);
}

// The text of a camera tag for names: text tags trimmed, others cleaned.
std::string cameraTag(const std::optional<std::string>& tag, bool isText) {
  if (!tag) return {};
  // Non-text tags go through clean, which also strips quotes.
  if (!isText) return clean(*tag);
  // Zero bytes and white space, in whatever order the camera wrote them.
  std::string_view v = *tag;
  for (;;) {
    // Repeats until nothing changes: "M1 \0\0 " loses the trailing space, then the zero bytes,
    // then the next space, giving "M1".
    std::string_view before = v;
    while (!v.empty() && v.back() == '\0') v.remove_suffix(1);
    v = trimSpace(v);
    if (v == before) return std::string(v);
  }
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string lowerExt(std::string_view path) {
  // Only the last dot of the last path element counts: "a.tar.GZ" gives ".gz", "dir.d/file" gives
  // "", and ".profile" gives ".profile".
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  return dot == std::string_view::npos ? std::string() : lower(name.substr(dot));
}

std::string clean(std::string_view text) {
  // Quotes are removed after the trim, so white space inside them stays.
  std::string_view v = trimSpace(text);
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  return std::string(v);
}

std::string safeName(std::string_view text) {
  std::string out;
  bool pendingSpace = false;
  while (!text.empty()) {
    size_t n = spaceAt(text);
    // Runs of white space and of the listed characters collapse into one space, and none is kept
    // at either end: "a / b:c" becomes "a b c".
    if (n == 0 && std::string_view("/\\:*?\"<>|").find(text.front()) != std::string_view::npos) n = 1;
    if (n > 0) {
      pendingSpace = !out.empty();
      text.remove_prefix(n);
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out += text.front();
    text.remove_prefix(1);
  }
  return out;
}

std::optional<CaptureTime> parseCaptureTime(std::string_view t) {
  // Cameras pad with zero bytes or spaces after the 19 characters.
  if (t.size() < 19) return std::nullopt;
  static constexpr std::string_view shape = "dddd:dd:dd dd:dd:dd";
  for (size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != shape[i]) return std::nullopt;
  auto num = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  int year = num(0, 4), month = num(5, 2), day = num(8, 2), hour = num(11, 2), minute = num(14, 2),
      second = num(17, 2);
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February allows 29 here and is checked against the leap rule below, so a century year not
  // divisible by 400 has no 29 February.
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  // The colons become hyphens: "YYYY:MM:DD hh:mm:ss" gives "YYYY-MM-DD" and "hh-mm-ss".
  std::string date(t.substr(0, 10)), time(t.substr(11, 8));
  std::replace(date.begin(), date.end(), ':', '-');
  std::replace(time.begin(), time.end(), ':', '-');
  return CaptureTime{date, time};
}

std::optional<ExifBlock> decodeEXIF(const std::string& path) {
  std::string ext = lowerExt(path);
  // Any other extension has no EXIF source and yields nothing.
  if (oneOf(kExifExts, ext)) return exifFromFile(path);
  if (oneOf(kScanExts, ext)) {
    auto head = readHead(path);
    if (!head) return std::nullopt;
    return scanForExif(*head);
  }
  return std::nullopt;
}

std::string cameraName(const ExifBlock& block) {
  std::string make = cameraTag(block.make, block.makeIsText);
  std::string model = cameraTag(block.model, block.modelIsText);
  std::string name = model;
  // The make goes in front only when the model does not already contain it, ignoring case. With
  // make "Maker", model "maker M1" stays "maker M1", while model "M1" becomes "Maker M1".
  if (!make.empty() && lower(model).find(lower(make)) == std::string::npos)
    name = std::string(trimSpace(make + " " + model));
  return safeName(name);
}

std::string readEXIF(const std::string& path) {
  auto block = decodeEXIF(path);
  if (!block) return {};
  std::vector<std::string> items;
  // A missing or malformed capture time is left out of the summary.
  if (auto taken = parseCaptureTime(block->dateTime)) items.push_back("Aufnahme=" + taken->date + " " + taken->time);
  // Unlike cameraName, this needs both tags and joins them as written, only cleaned.
  if (block->make && block->model) items.push_back("Kamera=" + clean(*block->make) + " " + clean(*block->model));
  return joinItems(items);
}

std::optional<AudioTags> audioTags(const std::string& path) {
  auto read = moduleFunction<OcAudioTags>(kModule, "oc_audio_tags");
  if (!read) return std::nullopt;
  AudioTags tags;
  auto sink = [](void* ctx, int field, int, const char* text, size_t len) {
    auto& t = *static_cast<AudioTags*>(ctx);
    // Audio texts are trimmed; the callback's text flag is not used.
    std::string value(trimSpace(std::string_view(text, len)));
    if (field == OC_AUDIO_TITLE) t.title = std::move(value);
    if (field == OC_AUDIO_ARTIST) t.artist = std::move(value);
    if (field == OC_AUDIO_ALBUM) t.album = std::move(value);
  };
  auto fd = openRegularFile(path);
  if (!fd) return std::nullopt;
  OcAudioNumbers numbers{};
  // Track and year arrive as numbers; only values above 0 are shown or used.
  if (!(*read)(descriptorPath(fd->get()).c_str(), sink, &tags, &numbers)) return std::nullopt;
  tags.track = numbers.track;
  tags.year = numbers.year;
  return tags;
}

std::string readAudioTags(const std::string& path) {
  auto tags = audioTags(path);
  if (!tags) return {};
  std::vector<std::string> items;
  if (!tags->title.empty()) items.push_back("Titel=" + tags->title);
  if (!tags->artist.empty()) items.push_back("Interpret=" + tags->artist);
  if (!tags->album.empty()) items.push_back("Album=" + tags->album);
  if (tags->track > 0) items.push_back("Track=" + std::to_string(tags->track));
  if (tags->year > 0) items.push_back("Jahr=" + std::to_string(tags->year));
  return joinItems(items);
}

std::string readMetadata(const std::string& path) {
  std::vector<std::string> items;
  // Items are joined with "; ", the file time first; a failed stat leaves the file time out.
  if (auto mtime = modTime(path)) items.push_back("Dateidatum=" + localStamp(time_t(*mtime), "%Y-%m-%d %H-%M-%S"));
  std::string ext = lowerExt(path);
  // Raw formats are in kExifExts but not in kPhotoExts, so their summary holds only the file time,
  // while renameMeta does decode their EXIF.
  std::string more = oneOf(kPhotoExts, ext) ? readEXIF(path) : oneOf(kAudioExts, ext) ? readAudioTags(path) : "";
  if (!more.empty()) items.push_back(std::move(more));
  return joinItems(items);
}

std::vector<std::string> readMetadataBatch(const std::vector<std::string>& paths) {
  std::vector<std::string> lines(paths.size());
  // Each index writes only its own slot, so the lines keep the input order; every path goes
  // through expandHome first.
  forEachIndex(paths.size(), workersFor(paths.size(), kFilesPerWorker, kMaxWorkers),
               [&](size_t i) { lines[i] = readMetadata(expandHome(paths[i])); });
  return lines;
}

RenameMeta renameMeta(const std::string& path) {
  RenameMeta meta;
  if (auto block = decodeEXIF(path)) {
    if (auto taken = parseCaptureTime(block->dateTime)) {
      meta.Date = taken->date;
      meta.Time = taken->time;
      meta.Source = "exif";
    }
    meta.Camera = cameraName(*block);
    // A GPS position of exactly 0, 0 counts as no position. The place name passes through
    // safeName, and an empty answer from the gazetteer leaves Place empty.
    if (block->hasGps && !(block->lat == 0 && block->lon == 0)) meta.Place = safeName(nearestPlace(block->lat, block->lon));
  }
  if (oneOf(kAudioExts, lowerExt(path)))
    if (auto tags = audioTags(path)) {
      meta.Artist = safeName(tags->artist);
      meta.Title = safeName(tags->title);
      meta.Album = safeName(tags->album);
      // Tracks below 10 get a leading zero: 7 becomes "07", 12 stays "12".
      if (tags->track > 0) meta.Track = (tags->track < 10 ? "0" : "") + std::to_string(tags->track);
      if (tags->year > 0) meta.Year = std::to_string(tags->year);
    }
  // Without an EXIF time, the file time fills Date and Time in the same forms, with Source "file";
  // if stat fails too, all three stay empty.
  if (meta.Date.empty()) {
    if (auto mtime = modTime(path)) {
      meta.Date = localStamp(time_t(*mtime), "%Y-%m-%d");
      meta.Time = localStamp(time_t(*mtime), "%H-%M-%S");
      meta.Source = "file";
    }
  }
  return meta;
}

std::vector<RenameMeta> renameMetaBatch(const std::vector<std::string>& paths) {
  // Starting the load early lets it overlap the file reads; nearestPlace still waits for it
  // through geoLoad.
  if (!paths.empty()) geoLoadInBackground();
  std::vector<RenameMeta> out(paths.size());
  forEachIndex(paths.size(), workersFor(paths.size(), kFilesPerWorker, kMaxWorkers),
               [&](size_t i) { out[i] = renameMeta(expandHome(paths[i])); });
  return out;
}

}  // namespace oc
