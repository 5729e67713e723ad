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

// Anything read whole for an image or a video frame: 64 MiB.
inline constexpr int64_t kMediaReadLimit = 64ll << 20;
// Images with more pixels are refused from their header, before decoding: a small
// file may declare 60,000 × 60,000 pixels and would otherwise take gigabytes.
// 100 megapixels holds every camera and most stitched panoramas.
inline constexpr uint64_t kMaxImagePixels = 100'000'000;
inline constexpr int kJpegQuality = 82;

// The extension of a base name: from its last "." on, lower-cased; "" without one.
std::string mediaExtension(std::string_view name);
// The MIME type the page shows as it is ("image/png"), "" when not one of them.
std::string_view previewMimeType(std::string_view ext);
bool isDecodableImage(std::string_view ext);
bool isVideoExt(std::string_view ext);
// True when the name's extension is one of the 33 thumbnail candidates.
bool isThumbCandidate(std::string_view name);

struct ScaledImage {
  std::string jpeg;
  int width = 0;
  int height = 0;
};

// The image in `bytes` (format by content) as a JPEG whose longer side is at most
// `maxSide`, never enlarged, with cubic (Catmull-Rom) resampling, quality 82;
// transparency becomes black. More than kMaxImagePixels pixels: refused.
Result<ScaledImage> goScale(std::string_view bytes, int maxSide);
// The same for a local file, read by the decoder itself (JPEG shrinks as it loads).
Result<ScaledImage> goScaleFile(const std::string& path, int maxSide);
// Refuses an image (format by content) whose header declares more than
// kMaxImagePixels pixels; data the decoders do not know, or cannot read the
// header of, passes.
Status checkPixelLimit(std::string_view bytes);
// The refusal of checkPixelLimit and the decoders starts with this text: the one
// rendering failure the page is told about.
inline constexpr std::string_view kTooManyPixels = "Bild zu groß";
inline bool tooManyPixels(const Error& e) { return e.message.starts_with(kTooManyPixels); }
// Frees the decoder's per-thread state; for worker threads that end.
void imagingThreadDone();

// One frame of the local video at `path` (at one second, else the first), scaled
// like goScale. "ffmpeg nicht installiert" without ffmpeg; 20 s for both attempts.
Result<ScaledImage> ffmpegAt(const std::string& path, int maxSide);
// The ffmpeg executable, searched once per process; "" when there is none.
const std::string& findFFmpeg();

// The whole file, at most `cap` bytes (a longer file gives its first cap + 1 bytes,
// so that the caller sees it was longer).
Result<std::string> readFileCapped(Fs& fs, const std::string& path, int64_t cap);
// Puts exactly `data` at `path` through a temporary sibling renamed over it when
// complete (on the local disk by replaceFile); a failed write leaves no file at
// `path` and no temporary behind.
Status writeFileReplacing(Fs& fs, const std::string& path, std::string_view data, uint32_t mode = 0644);

// "data:<mime>;base64,<bytes in standard Base64>".
std::string dataUrl(std::string_view mime, std::string_view bytes);

}  // namespace oc
