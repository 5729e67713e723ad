// What previews and thumbnails share: the extension tables that decide what is
// tried, the two rendering primitives (an image scaled into a JPEG, one frame of
// a video through ffmpeg), and reading and writing whole files on either side.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "fs/fs.h"

namespace oc {

// Anything read whole into memory for an image or a video frame (a server's file,
// an image passed through to the page): 64 MiB. Local files that the decoders and
// ffmpeg read themselves have no limit.
inline constexpr int64_t kMediaReadLimit = 64ll << 20;
// No more pixels are decoded for one image, worked out from its header before
// decoding: a small file may declare 60,000 × 60,000 pixels and would otherwise
// take gigabytes. A JPEG shrunk while it loads counts at its shrunk size, so any
// photo or panorama gets its preview; an image the page decodes itself counts whole.
inline constexpr uint64_t kMaxImagePixels = 100'000'000;
inline constexpr int kJpegQuality = 82;

// The extension of a base name: from its last "." on, lower-cased; "" without one.
std::string mediaExtension(std::string_view name);
// The MIME type the page shows as it is ("image/png"), "" when not one of them.
std::string_view previewMimeType(std::string_view ext);
bool isDecodableImage(std::string_view ext);
bool isVideoExt(std::string_view ext);
// HEIC, HEIF, AVIF and PDF (first page): decoded where the system's image library
// has the codecs, asked for by extension only.
bool isExtraImage(std::string_view ext);
// True when the name's extension is one of the 33 thumbnail candidates.
bool isThumbCandidate(std::string_view name);

struct ScaledImage {
  std::string jpeg;
  int width = 0;
  int height = 0;
};

// The image in `bytes` (format by content) as a JPEG whose longer side is at most
// `maxSide`, never enlarged, with cubic (Catmull-Rom) resampling, quality 82;
// transparency becomes black. More than kMaxImagePixels decoded pixels: refused.
// `ext` lets the extra formats (isExtraImage) be decoded.
Result<ScaledImage> goScale(std::string_view bytes, int maxSide, std::string_view ext = {});
// The same for a local file, read by the decoder itself (JPEG shrinks as it loads).
// Only a regular file is opened (openRegularFile).
Result<ScaledImage> goScaleFile(const std::string& path, int maxSide, std::string_view ext = {});

// Width and height from the header of an image the page may decode itself (JPEG,
// PNG, GIF, WebP, BMP, ICO; format by content); an error when they cannot be told.
struct ImageSize {
  uint64_t width = 0, height = 0;
  uint64_t pixels() const { return width * height; }
};
Result<ImageSize> imageSize(std::string_view bytes);
// Refuses an image of `mime` whose header declares more than kMaxImagePixels
// pixels, or whose size cannot be established (a header cut short, an unknown
// format): the page would decode it whole. SVG is drawn, not decoded, and passes.
Status checkPixelLimit(std::string_view bytes, std::string_view mime);
// The refusal of checkPixelLimit and the decoders starts with this text: the one
// rendering failure the page is told about.
inline constexpr std::string_view kTooManyPixels = "Bild zu groß";
inline bool tooManyPixels(const Error& e) { return e.message.starts_with(kTooManyPixels); }
// Whether the image library generates machine code at run time (it must not).
bool imagingMakesCode();
// Frees the decoder's per-thread state; for worker threads that end.
void imagingThreadDone();

// One frame of the local video at `path` (at one second, else the first), scaled
// like goScale. "ffmpeg nicht installiert" without ffmpeg; 20 s for both attempts.
Result<ScaledImage> ffmpegAt(const std::string& path, int maxSide);
// The ffmpeg executable, searched once per process; "" when there is none.
const std::string& findFFmpeg();

// Fails at once, with the reason, unless `path` is a regular file (links followed):
// a pipe, socket or device is never opened, so nothing waits for it. Locally it is
// opened without blocking and checked; on a server its status is asked first.
Status requireRegularFile(Fs& fs, const std::string& path);

// The whole file, at most `cap` bytes (a longer file gives its first cap + 1 bytes,
// so that the caller sees it was longer). Only regular files are read
// (requireRegularFile).
Result<std::string> readFileCapped(Fs& fs, const std::string& path, int64_t cap);
// Puts exactly `data` at `path` through a temporary sibling renamed over it when
// complete (on the local disk by replaceFile); a failed write leaves no file at
// `path` and no temporary behind.
Status writeFileReplacing(Fs& fs, const std::string& path, std::string_view data, uint32_t mode = 0644);

// "data:<mime>;base64,<bytes in standard Base64>".
std::string dataUrl(std::string_view mime, std::string_view bytes);

}  // namespace oc
