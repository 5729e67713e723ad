// Previews and thumbnails: the methods the page calls.
#include "api/bindings.h"
#include "api/sides.h"
#include "media/preview.h"
#include "media/remoteimage.h"
#include "media/thumbs.h"

namespace oc {

void registerMediaBindings(Registry& r, App& app) {
  r.add(
      "PreviewFile",
      [&app](std::string connId, bool local, FileEntry row) { return previewFile(mediaSide(app, connId, local), row); },
      {"connId", "local", "entry"});
  r.add("IsThumbCandidate", [](std::string name) { return isThumbCandidate(name); }, {"name"});
  r.add("FolderThumbsEnabled",
        [&app](std::string connId, std::string folder, bool local) {
          return folderThumbsEnabled(mediaSide(app, connId, local), folder);
        },
        {"connId", "folder", "local"});
  r.add("SetFolderThumbs",
        [&app](std::string connId, std::string folder, bool local, bool on) {
          return setFolderThumbs(mediaSide(app, connId, local), folder, on);
        },
        {"connId", "folder", "local", "on"});
  r.add("ThumbsBatch",
        [&app](std::string connId, std::string folder, bool local, bool central, std::vector<FileEntry> rows) {
          return thumbsBatch(mediaSide(app, connId, local), folder, central, rows);
        },
        {"connId", "folder", "local", "central", "entries"});
  r.add("FetchRemoteImage", [](std::string url) { return fetchRemoteImage(url); }, {"url"});
}

}  // namespace oc
