#include "media/preview.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "core/atomic_file.h"
#include "core/oserror.h"
#include "core/fileio.h"
#include "core/paths.h"
#include "core/regular_file.h"
#include "core/system.h"
#include "fs/local_fs.h"

namespace oc {
namespace {

// A local temporary copy of a remote file for ffmpeg, "<prefix>XXXXXX<ext>",
// removed when this ends.
class TempCopy {
 public:
  TempCopy(const char* prefix, const std::string& ext) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX" + ext;
    fd_.reset(makeTempFile(pattern, ext.size()));
    if (fd_.valid()) path_ = pattern;
    else error_ = errno;
  }
  ~TempCopy() {
    if (!path_.empty()) (void)localFs().removeFile(path_);
  }
  Status write(std::string_view data) {
    if (!fd_.valid()) return fail("temporäre Datei nicht anlegbar: " + systemErrorText(error_));
    OC_TRY(writeAll(fd_.get(), data.data(), data.size(), path_));
    if (!fd_.close()) return fail("write " + path_ + ": " + systemErrorText(errno));
    return {};
  }
  const std::string& path() const { return path_; }

 private:
  UniqueFd fd_;
  std::string path_;
  int error_ = 0;
};

bool validUtf8(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode's end are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

PreviewResult none(std::string error = {}) {
  PreviewResult r;
  r.Error = std::move(error);
  return r;
}

}  // namespace

Result<ScaledImage> renderMedia(Fs& fs, bool local, const std::string& ext, const std::string& path, int64_t size,
                                int maxSide, const char* tempPrefix) {
  const bool video = isVideoExt(ext), image = isDecodableImage(ext) || isExtraImage(ext);
  if (!video && !image) return fail("kein eingebauter Decoder für " + (ext.empty() ? std::string("dieses Format") : ext));
  if (local) {
    // The decoders and ffmpeg read the disk themselves, as much of it as they need.
    if (image) return goScaleFile(path, maxSide, ext);
    OC_TRY(requireRegularFile(fs, path));
    return ffmpegAt(path, maxSide);
  }
  // A server's file comes over whole, within the limit even when the listing was stale.
  if (size > kMediaReadLimit) return fail("zu gross");
  OC_ASSIGN_OR_RETURN(std::string bytes, readFileCapped(fs, path, kMediaReadLimit));
  if (int64_t(bytes.size()) > kMediaReadLimit) return fail("zu gross");
  if (image) return goScale(bytes, maxSide, ext);
  TempCopy copy(tempPrefix, ext);
  OC_TRY(copy.write(bytes));
  bytes = {};
  return ffmpegAt(copy.path(), maxSide);
}

Result<std::string> readHead(const std::string& path, size_t n) {
  OC_ASSIGN_OR_RETURN(auto file, localFs().openRead(path));
  std::string buf(n, '\0');
  OC_ASSIGN_OR_RETURN(size_t got, file->read(buf.data(), n));
  if (got == 0 && n > 0) return fail("read " + path + ": Dateiende");
  buf.resize(got);
  return buf;
}

PreviewResult previewText(const std::function<Result<std::string>()>& reader, int64_t size) {
  auto bytes = reader();
  if (!bytes) return none(bytes.error().message);
  const int64_t got = int64_t(bytes->size());
  PreviewResult r;
  r.Truncated = got < size || got > kTextPreviewLimit;
  std::string_view text(*bytes);
  text = text.substr(0, size_t(std::min(got, kTextPreviewLimit)));
  if (text.find('\0') != std::string_view::npos) return none();
  // Our cut may split a character: its first bytes are dropped (at most 4 tries).
  // Text we did not cut is never shortened, so Latin-1 near the end is not hidden.
  const bool cut = r.Truncated;
  for (int drop = 0; !validUtf8(text); ++drop) {
    if (!cut || drop == 4 || text.empty()) return none();
    text.remove_suffix(1);
  }
  r.Kind = "text";
  r.Text = std::string(text);
  return r;
}

PreviewResult previewFile(const Result<MediaSide>& side, const FileEntry& row) {
  if (row.IsDir) return none();
  if (!side) return none(side.error().message);
  Fs& fs = *side->fs;
  const bool onDisk = side->onDisk;
  const std::string path = onDisk ? expandHome(row.Path) : row.Path;
  const std::string ext = mediaExtension(row.Name);
  // A pipe, socket or device (or a link to one) is never opened: it could hold the
  // call, and on a server every other call of the connection, for ever.
  if (auto regular = requireRegularFile(fs, path); !regular) return none(regular.error().message);

  // What the page shows itself goes through as it is, when the page can afford to
  // decode it; larger images are made small here.
  std::optional<std::string> oversized;
  if (auto mime = previewMimeType(ext); !mime.empty() && row.Size <= kMediaReadLimit) {
    auto bytes = readFileCapped(fs, path, kMediaReadLimit);
    if (bytes && !bytes->empty() && int64_t(bytes->size()) <= kMediaReadLimit) {
      auto fits = checkPixelLimit(*bytes, mime);
      if (fits) {
        PreviewResult r;
        r.Kind = "image";
        r.DataURL = dataUrl(mime, *bytes);
        return r;
      }
      // A size that cannot be told is refused like one over the limit: the page
      // must never get to decode it.
      if (!imageSize(*bytes)) return none(fits.error().message);
      oversized = fits.error().message;
    }
  }
  if (isThumbCandidate(row.Name)) {
    auto jpeg = renderMedia(fs, onDisk, ext, path, row.Size, kPreviewSide, "oc-view-");
    if (!jpeg) {
      if (tooManyPixels(jpeg.error())) return none(jpeg.error().message);
      // An image too large for the page that our decoder could not make small either.
      return none(oversized ? *oversized : "");
    }
    PreviewResult r;
    r.Kind = "image";
    r.DataURL = dataUrl("image/jpeg", jpeg->jpeg);
    return r;
  }
  if (onDisk) return previewText([&] { return readHead(path, size_t(kTextPreviewLimit)); }, row.Size);
  if (row.Size > kTextPreviewLimit) return none();
  return previewText([&] { return readFileCapped(fs, path, kTextPreviewLimit); }, row.Size);
}

}  // namespace oc
