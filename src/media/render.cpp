/*
 * Decides by extension how a media file is treated, measures images before anything decodes them,
 * and turns images and video frames into scaled JPEGs. Scaling and probing go through functions
 * looked up in a loadable imaging module, while BMP and icon sizes are read from their headers
 * here. A video goes through an external ffmpeg that writes one frame into a temporary folder, and
 * that frame is then scaled like any image. Capped reading, the regular-file check, replacing
 * writes and data URLs are shared by the preview and thumbnail code.
 */
#include "media/render.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/atomic_file.h"
#include "core/file_writer.h"
#include "core/fileio.h"
#include "core/module.h"
#include "core/oserror.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/regular_file.h"
#include "core/system.h"
#include "fs/local_fs.h"
#include "modules/imaging/imaging_api.h"

namespace oc {
namespace {

constexpr const char* kImagingModule = "orlith-imaging.so";

// Types the page decodes itself; previewMimeType answers from this table and an empty view for
// anything else.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kPreviewMime{{
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".bmp", "image/bmp"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
}};
constexpr std::array<std::string_view, 8> kDecodable{".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp", ".tif", ".tiff"};
constexpr std::array<std::string_view, 12> kVideo{".mov", ".mp4", ".m4v", ".mkv",  ".avi", ".webm",
                                                  ".wmv", ".flv", ".ts",  ".m2ts", ".mpg", ".mpeg"};
constexpr std::array<std::string_view, 4> kExtra{".heic", ".heif", ".avif", ".pdf"};
// Extensions that get a picture at all: the decodable, extra and video ones plus raw, Photoshop,
// SVG and icon files.
constexpr std::array<std::string_view, 33> kThumbCandidates{
    ".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp", ".tif", ".tiff", ".heic", ".heif", ".avif",
    ".cr2", ".nef",  ".arw", ".dng", ".raf",  ".orf", ".psd", ".svg",  ".ico",  ".pdf",  ".mov",
    ".mp4", ".m4v",  ".mkv", ".avi", ".webm", ".wmv", ".flv", ".ts",   ".m2ts", ".mpg",  ".mpeg"};

template <class List>
bool member(const List& list, std::string_view ext) {
  for (auto e : list)
    if (e == ext) return true;
  return false;
}

struct Imaging {
  OcImagingScaleFn* scale = nullptr;
  OcImagingFreeFn* free = nullptr;
  OcImagingThreadDoneFn* threadDone = nullptr;
  OcImagingProbeFn* probe = nullptr;
};

unsigned extraFormats(std::string_view ext) {
  if (ext == ".heic" || ext == ".heif" || ext == ".avif") return OC_IMAGING_HEIF;
  if (ext == ".pdf") return OC_IMAGING_PDF;
  return 0;
}

// These readers check no bounds; each caller first makes sure the bytes reach far enough.
uint32_t le16(std::string_view b, size_t at) { return uint8_t(b[at]) | (uint32_t(uint8_t(b[at + 1])) << 8); }
uint32_t le32(std::string_view b, size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
uint32_t be32(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
         uint8_t(b[at + 3]);
}
// Reads the field as signed and drops the sign, since a BMP may store a negative height:
// 0xFFFFFF00 is -256 and gives 256.
uint64_t magnitude(uint32_t v) { return uint64_t(std::abs(int64_t(int32_t(v)))); }

// The size in a BMP's info header at `at` (the bytes after the 14-byte file header,
// or an icon's image); `halfHeight` for icons, whose height covers the mask too.
std::optional<ImageSize> dibSize(std::string_view b, size_t at, bool halfHeight) {
  if (b.size() < at + 12) return std::nullopt;
  uint32_t header = le32(b, at);
  ImageSize size;
  // A 12-byte header holds 16-bit sizes at offsets 4 and 6; a header of 40 bytes or more holds
  // signed 32-bit ones at 4 and 8; any other length is not understood.
  if (header == 12) {
    size = {le16(b, at + 4), le16(b, at + 6)};
  } else if (header >= 40 && b.size() >= at + 12) {
    size = {magnitude(le32(b, at + 4)), magnitude(le32(b, at + 8))};
  } else {
    return std::nullopt;
  }
  // An icon image stored as 32 × 64 counts as 32 × 32.
  if (halfHeight) size.height /= 2;
  return size;
}

std::optional<ImageSize> pngHeader(std::string_view b, size_t at) {
  static constexpr std::string_view kSig{"\x89PNG\r\n\x1a\n", 8};
  // Width and height follow the IHDR chunk name, big-endian, at 16 and 20 bytes past the start.
  if (b.size() < at + 24 || b.substr(at, 8) != kSig || b.substr(at + 12, 4) != "IHDR") return std::nullopt;
  return ImageSize{be32(b, at + 16), be32(b, at + 20)};
}

// An icon holds several pictures (BMP or PNG); the largest counts.
std::optional<ImageSize> icoSize(std::string_view b) {
  // The header is a zero word, a type of 1 or 2, and the picture count.
  if (b.size() < 6 || le16(b, 0) != 0 || (le16(b, 2) != 1 && le16(b, 2) != 2)) return std::nullopt;
  const size_t count = le16(b, 4);
  if (count == 0 || b.size() < 6 + 16 * count) return std::nullopt;
  ImageSize largest;
  for (size_t i = 0; i < count; ++i) {
    // Directory entries are 16 bytes each from offset 6; the picture's offset sits at byte 12 of
    // its entry.
    const size_t offset = le32(b, 6 + 16 * i + 12);
    auto one = pngHeader(b, offset);
    if (!one) one = dibSize(b, offset, true);
    if (!one) return std::nullopt;
    // Any picture that is neither PNG nor BMP makes the whole icon unmeasurable; on equal pixel
    // counts the later picture wins.
    if (one->pixels() >= largest.pixels()) largest = *one;
  }
  return largest;
}

// All four functions are looked up on each call; if any is missing the call fails and nothing is
// scaled or probed.
Result<Imaging> imaging() {
  Imaging m;
  OC_ASSIGN_OR_RETURN(m.scale, moduleFunction<OcImagingScaleFn>(kImagingModule, "oc_imaging_scale"));
  OC_ASSIGN_OR_RETURN(m.free, moduleFunction<OcImagingFreeFn>(kImagingModule, "oc_imaging_free"));
  OC_ASSIGN_OR_RETURN(m.threadDone, moduleFunction<OcImagingThreadDoneFn>(kImagingModule, "oc_imaging_thread_done"));
  OC_ASSIGN_OR_RETURN(m.probe, moduleFunction<OcImagingProbeFn>(kImagingModule, "oc_imaging_probe"));
  return m;
}

// Either `path` names a file for the module to open or `bytes` hold the image; `extra` switches on
// HEIF or PDF decoding.
Result<ScaledImage> scaleVia(const char* path, std::string_view bytes, int maxSide, unsigned extra) {
  OC_ASSIGN_OR_RETURN(Imaging m, imaging());
  OcScaled out{};
  int rc = m.scale(path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), maxSide, kJpegQuality,
                   kMaxImagePixels, extra, &out);
  if (rc != 0) return fail(out.error);
  // The JPEG is copied out before the module's buffer is freed.
  ScaledImage img{std::string(reinterpret_cast<const char*>(out.data), out.size), out.width, out.height};
  m.free(&out);
  if (img.jpeg.empty() || img.width <= 0 || img.height <= 0) return fail("leeres Bild");
  return img;
}

// A temporary folder "oc-ff-…" removed with everything in it when this ends.
class TempDir {
 public:
  explicit TempDir(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    if (makeTempDir(pattern)) path_ = pattern;
  }
  ~TempDir() {
    // Only the one frame that ffmpegAt writes is removed before the folder itself.
    if (!path_.empty()) {
      (void)localFs().removeFile(path_ + "/frame.jpg");
      (void)localFs().removeDir(path_);
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

// Only ASCII letters are lowered: "Photo.JPG" gives ".jpg", a name without a dot gives "".
std::string mediaExtension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string ext(name.substr(dot));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

std::string_view previewMimeType(std::string_view ext) {
  for (auto [e, mime] : kPreviewMime)
    if (e == ext) return mime;
  return {};
}

bool isDecodableImage(std::string_view ext) { return member(kDecodable, ext); }
bool isVideoExt(std::string_view ext) { return member(kVideo, ext); }
bool isExtraImage(std::string_view ext) { return member(kExtra, ext); }
bool isThumbCandidate(std::string_view name) { return member(kThumbCandidates, mediaExtension(name)); }

// An empty buffer is refused before the imaging module is even loaded.
Result<ScaledImage> goScale(std::string_view bytes, int maxSide, std::string_view ext) {
  if (bytes.empty()) return fail("leeres Bild");
  return scaleVia(nullptr, bytes, maxSide, extraFormats(ext));
}

Result<ScaledImage> goScaleFile(const std::string& path, int maxSide, std::string_view ext) {
  // The decoder opens by name: it gets the very file checked here, by its descriptor.
  OC_ASSIGN_OR_RETURN(UniqueFd fd, openRegularFile(path));
  return scaleVia(descriptorPath(fd.get()).c_str(), {}, maxSide, extraFormats(ext));
}

// BMP and icon headers are read here; every other format is probed by the imaging module, and a
// size it cannot tell, or one that is not positive, counts as unknown.
Result<ImageSize> imageSize(std::string_view bytes) {
  // The message starts with the same kTooManyPixels text as an image over the limit, so an unknown
  // size is turned away like an oversized one.
  auto unknown = [] { return fail(std::string(kTooManyPixels) + ": Größe nicht feststellbar"); };
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    if (auto size = dibSize(bytes, 14, false)) return *size;
    return unknown();
  }
  if (bytes.size() >= 4 && le16(bytes, 0) == 0 && (le16(bytes, 2) == 1 || le16(bytes, 2) == 2)) {
    if (auto size = icoSize(bytes)) return *size;
    return unknown();
  }
  OC_ASSIGN_OR_RETURN(Imaging m, imaging());
  int w = 0, h = 0;
  if (m.probe(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &w, &h) != 0 || w <= 0 || h <= 0)
    return unknown();
  return ImageSize{uint64_t(w), uint64_t(h)};
}

Status checkPixelLimit(std::string_view bytes, std::string_view mime) {
  // SVG is never measured and passes at any size.
  if (mime == "image/svg+xml") return {};
  OC_ASSIGN_OR_RETURN(ImageSize size, imageSize(bytes));
  if (size.pixels() > kMaxImagePixels)
    return fail(std::string(kTooManyPixels) + ": " + std::to_string(size.width) + " × " + std::to_string(size.height) +
                " Pixel, höchstens " + std::to_string(kMaxImagePixels));
  return {};
}

bool imagingMakesCode() {
  auto codegen = moduleFunction<OcImagingCodegenFn>(kImagingModule, "oc_imaging_codegen");
  return codegen && (*codegen)() != 0;
}

// Does nothing when the module cannot be loaded.
void imagingThreadDone() {
  if (auto m = imaging()) m->threadDone();
}

// Searched once per process and remembered, even when nothing was found. The fixed places only
// need to exist; a PATH entry must be a regular, runnable file, and empty PATH entries are
// skipped.
const std::string& findFFmpeg() {
  static std::once_flag once;
  static std::string found;
  std::call_once(once, [] {
    for (const char* p : {"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"})
      if (localFs().stat(p)) {
        found = p;
        return;
      }
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
      auto colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      if (dir.empty()) continue;
      std::string candidate = joinPath(dir, "ffmpeg");
      if (auto st = localFs().stat(candidate); st && st->isRegular() && isRunnableFile(candidate)) {
        found = candidate;
        return;
      }
    }
  });
  return found;
}

Result<ScaledImage> ffmpegAt(const std::string& path, int maxSide) {
  const std::string& ffmpeg = findFFmpeg();
  if (ffmpeg.empty()) return fail("ffmpeg nicht installiert");
  TempDir dir("oc-ff-");
  if (dir.path().empty()) return fail("temporärer Ordner nicht anlegbar: " + systemErrorText(errno));
  // With maxSide 1600 the filter below scales a 3840-pixel-wide video to 3200 and leaves a
  // 1280-wide one at 1280; "h=-2" keeps the aspect ratio with an even height.
  const std::string frame = dir.path() + "/frame.jpg";
  // Twice the target width for the cubic step that follows, but a small video is
  // not blown up first.
  const std::string filter = "scale=w='min(" + std::to_string(2 * maxSide) + ",iw)':h=-2";
  // One deadline covers both attempts, so the whole call stays within 20 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);

  auto attempt = [&](bool atOneSecond) -> Status {
    std::vector<std::string> argv{ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    // Seeking before "-i" takes the frame one second in.
    if (atOneSecond) argv.insert(argv.end(), {"-ss", "1"});
    argv.insert(argv.end(), {"-i", path, "-frames:v", "1", "-vf", filter, "-q:v", "3", frame});
    RunOptions options;
    options.deadline = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (options.deadline.count() <= 0) return fail("ffmpeg: Zeitlimit überschritten");
    OC_ASSIGN_OR_RETURN(RunOutput run, runCaptured(argv, options));
    if (run.timedOut) return fail("ffmpeg: Zeitlimit überschritten");
    if (!run.ok()) return fail("ffmpeg endete mit " + std::to_string(run.exitCode));
    // A clip shorter than a second ends well and writes nothing.
    if (auto st = localFs().stat(frame); !st || st->size == 0) return fail("ffmpeg lieferte kein Bild");
    return {};
  };
  // A first attempt that fails for any reason is followed by one from the start; only the second
  // attempt's error is returned.
  if (auto first = attempt(true); !first) OC_TRY(attempt(false));
  OC_ASSIGN_OR_RETURN(std::string bytes, readFile(frame));
  return goScale(bytes, maxSide);
}

Status requireRegularFile(Fs& fs, const std::string& path) {
  // A status query never waits for a pipe's writer, on the disk or on a server
  // (whose one SFTP process would otherwise hang in the open, for every call).
  OC_ASSIGN_OR_RETURN(FsStat st, fs.stat(path));
  if (st.isRegular()) return {};
  // A folder fails with IsDir and any other non-regular file with BadArgument, so callers can tell
  // the two apart.
  return fail("open " + path + ": keine reguläre Datei (" + (st.isDir() ? "Ordner" : "Sonderdatei") + ")",
              st.isDir() ? ErrCode::IsDir : ErrCode::BadArgument);
}

// Reads at most cap + 1 bytes in 256 KiB chunks, so a caller sees a file over the cap by a result
// longer than `cap`: with a 64 MiB cap, a 100 MiB file gives 64 MiB + 1 bytes.
Result<std::string> readFileCapped(Fs& fs, const std::string& path, int64_t cap) {
  OC_TRY(requireRegularFile(fs, path));
  OC_ASSIGN_OR_RETURN(auto reader, fs.openRead(path));
  std::string out;
  const size_t limit = size_t(cap) + 1;
  size_t chunk = 256 << 10;
  while (out.size() < limit) {
    size_t at = out.size();
    size_t want = std::min(chunk, limit - at);
    out.resize(at + want);
    auto n = reader->read(out.data() + at, want);
    if (!n) return std::unexpected(n.error());
    out.resize(at + *n);
    if (*n == 0) break;
  }
  return out;
}

Status writeFileReplacing(Fs& fs, const std::string& path, std::string_view data, uint32_t mode) {
  // A local file is replaced through replaceFile; every other file system goes the
  // temporary-and-rename way below.
  if (dynamic_cast<LocalFs*>(&fs)) return replaceFile(path, data, WriteOptions{.mode = mode});
  // A server: its own temporary and rename, as an upload puts a file in place.
  const std::string temp = tempSiblingPath(fs, path);
  // A failed open, write, close or replace removes the temporary file and returns that first
  // error.
  auto written = [&]() -> Status {
    OC_ASSIGN_OR_RETURN(auto writer, fs.openWrite(temp, mode));
    OC_TRY(writer->write(data.data(), data.size()));
    return writer->close();
  }();
  if (written) written = fs.replace(temp, path);
  if (!written) (void)fs.removeFile(temp);
  return written;
}

std::string dataUrl(std::string_view mime, std::string_view bytes) {
  std::string out = "data:" + std::string(mime) + ";base64,";
  size_t at = out.size();
  // Base64 needs 4 characters per started 3 bytes, plus one for the terminating NUL that
  // EVP_EncodeBlock writes: 5 bytes make 8 characters in a 9-byte space, then cut back to 8.
  out.resize(at + 4 * ((bytes.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(at + size_t(n));
  return out;
}

}  // namespace oc
