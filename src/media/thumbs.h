// Thumbnails of a pane's rows, 160 px JPEGs kept in a cache: the folder's own
// (".orlith-commander/thumbs" beside "folder.json", when the folder has the switch
// on; on a server it lives on the server) or the central one in the configuration
// folder. Entries are named by a digest of what identifies the file's version and
// are written whole or not at all. A folder's cache is never used through a link
// or when someone else owns it (the central one serves then), and its entries are
// named with the user's secret, so that nobody can plant a picture of ours there.
#pragma once

#include <string>
#include <vector>

#include "bridge/codec.h"
#include "core/error.h"
#include "fs/listing.h"
#include "media/preview.h"

namespace oc {

struct ThumbResult {
  std::string Path;
  std::string DataURL;

  static constexpr const char* tsName = "ThumbResult";
  static constexpr auto fields =
      std::make_tuple(field("path", &ThumbResult::Path), field("dataURL", &ThumbResult::DataURL));
};

inline constexpr int kThumbSide = 160;

bool folderThumbsEnabled(const Result<MediaSide>& side, const std::string& folder);
Status setFolderThumbs(const Result<MediaSide>& side, const std::string& folder, bool on);
// One result per row, in order; rows that are folders or not candidates stay empty.
std::vector<ThumbResult> thumbsBatch(const Result<MediaSide>& side, const std::string& folder, bool central,
                                     const std::vector<FileEntry>& rows);

// Cache file names, 40 hex digits and ".jpg": per folder the first 20 bytes of an
// HMAC-SHA-256 of "name|size|modTime" under the user's secret (kept in the
// configuration folder; "" when none can be had), centrally a SHA-1 of
// "scope|path|size|modTime".
std::string thumbKey(const FileEntry& row);
std::string thumbKeyCentral(const std::string& scope, const FileEntry& row);

}  // namespace oc
