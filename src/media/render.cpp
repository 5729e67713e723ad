#include "media/render.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "core/atomic_file.h"
#include "core/file_writer.h"
#include "core/module.h"
#include "core/oserror.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/system.h"
#include "fs/local_fs.h"
#include "modules/imaging/imaging_api.h"

namespace oc {
namespace {

constexpr const char* kImagingModule = "orlith-imaging.so";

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

Result<Imaging> imaging() {
  Imaging m;
  OC_ASSIGN_OR_RETURN(m.scale, moduleFunction<OcImagingScaleFn>(kImagingModule, "oc_imaging_scale"));
  OC_ASSIGN_OR_RETURN(m.free, moduleFunction<OcImagingFreeFn>(kImagingModule, "oc_imaging_free"));
  OC_ASSIGN_OR_RETURN(m.threadDone, moduleFunction<OcImagingThreadDoneFn>(kImagingModule, "oc_imaging_thread_done"));
  OC_ASSIGN_OR_RETURN(m.probe, moduleFunction<OcImagingProbeFn>(kImagingModule, "oc_imaging_probe"));
  return m;
}

Result<ScaledImage> scaleVia(const char* path, std::string_view bytes, int maxSide) {
  OC_ASSIGN_OR_RETURN(Imaging m, imaging());
  OcScaled out{};
  int rc = m.scale(path, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), maxSide, kJpegQuality,
                   kMaxImagePixels, &out);
  if (rc != 0) return fail(out.error);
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
bool isThumbCandidate(std::string_view name) { return member(kThumbCandidates, mediaExtension(name)); }

Result<ScaledImage> goScale(std::string_view bytes, int maxSide) {
  if (bytes.empty()) return fail("leeres Bild");
  return scaleVia(nullptr, bytes, maxSide);
}

Result<ScaledImage> goScaleFile(const std::string& path, int maxSide) { return scaleVia(path.c_str(), {}, maxSide); }

Status checkPixelLimit(std::string_view bytes) {
  OC_ASSIGN_OR_RETURN(Imaging m, imaging());
  int w = 0, h = 0;
  if (m.probe(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &w, &h) != 0) return {};
  if (uint64_t(w) * uint64_t(h) > kMaxImagePixels)
    return fail("Bild zu groß: " + std::to_string(w) + " × " + std::to_string(h) + " Pixel, höchstens " +
                std::to_string(kMaxImagePixels));
  return {};
}

void imagingThreadDone() {
  if (auto m = imaging()) m->threadDone();
}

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
  const std::string frame = dir.path() + "/frame.jpg";
  // Twice the target width for the cubic step that follows, but a small video is
  // not blown up first.
  const std::string filter = "scale=w='min(" + std::to_string(2 * maxSide) + ",iw)':h=-2";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);

  auto attempt = [&](bool atOneSecond) -> Status {
    std::vector<std::string> argv{ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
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
  if (auto first = attempt(true); !first) OC_TRY(attempt(false));
  OC_ASSIGN_OR_RETURN(std::string bytes, readFile(frame));
  return goScale(bytes, maxSide);
}

Result<std::string> readFileCapped(Fs& fs, const std::string& path, int64_t cap) {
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
  if (dynamic_cast<LocalFs*>(&fs)) return replaceFile(path, data, WriteOptions{.mode = mode});
  // A server: its own temporary and rename, as an upload puts a file in place.
  const std::string temp = tempSiblingPath(fs, path);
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
  out.resize(at + 4 * ((bytes.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(at + size_t(n));
  return out;
}

}  // namespace oc
