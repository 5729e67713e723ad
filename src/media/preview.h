// The viewer's preview of one listing row: an image as a data URL (passed through
// for what the page shows itself, otherwise a JPEG of at most 1600 px), the
// beginning of a text file, or nothing. Never fails towards the page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bridge/codec.h"
#include "core/error.h"
#include "fs/fs.h"
#include "fs/listing.h"
#include "media/render.h"

namespace oc {

struct PreviewResult {
  std::string Kind = "none";  // "image", "text" or "none"
  std::string DataURL;
  std::string Text;
  bool Truncated = false;
  std::string Error;  // only for an unreachable connection or a failed text read

  static constexpr const char* tsName = "PreviewResult";
  static constexpr auto fields =
      std::make_tuple(field("kind", &PreviewResult::Kind), field("dataURL", &PreviewResult::DataURL),
                      field("text", &PreviewResult::Text), field("truncated", &PreviewResult::Truncated),
                      field("error", &PreviewResult::Error));
};

inline constexpr int kPreviewSide = 1600;
inline constexpr int64_t kTextPreviewLimit = 512 << 10;

// The file system of a pane's files: the local disk (`onDisk`, where "~" is expanded
// and the per-folder cache lives beside the files) or a server's. `scope` names the
// side in the central thumbnail cache: "local", or "remote:" and the server's address.
struct MediaSide {
  std::shared_ptr<Fs> fs;
  bool onDisk = true;
  std::string scope = "local";
};

// A side that could not be had (a connection that is closed) answers "none" with
// its error.
PreviewResult previewFile(const Result<MediaSide>& side, const FileEntry& row);

// A JPEG of at most `maxSide` pixels of a decodable image or a video frame, on
// either side ("zu gross" above 64 MiB, an error for formats without a decoder).
// Shared with the thumbnails.
Result<ScaledImage> renderMedia(Fs& fs, bool local, const std::string& ext, const std::string& path, int64_t size,
                                int maxSide, const char* tempPrefix);

// The first at most `n` bytes of a local file in one read; an empty file is an error.
Result<std::string> readHead(const std::string& path, size_t n);
// Text from what `reader` returns for a row of `size` bytes: cut to 512 KiB (and
// back to a whole UTF-8 character), "none" for binary or non-UTF-8 content.
PreviewResult previewText(const std::function<Result<std::string>()>& reader, int64_t size);

}  // namespace oc
