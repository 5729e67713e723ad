// Previews and thumbnails: the methods the page calls.
#include "app/bindings.h"
#include "media/preview.h"
#include "media/remoteimage.h"
#include "media/thumbs.h"

namespace oc {

// Each call is added with its parameter names listed in the same order as the lambda's parameters.
// The lambdas that need the app hold it by reference, so the app must outlive every use of the
// registry.
void registerMediaBindings(Registry& r, App& app) {
  r.add("PreviewFile", [&app](std::string connId, bool local, FileEntry row) { return previewFile(app, connId, local, row); },
        {"connId", "local", "entry"});
  r.add("IsThumbCandidate", [](std::string name) { return isThumbCandidate(name); }, {"name"});
  r.add("FolderThumbsEnabled",
        [&app](std::string connId, std::string folder, bool local) { return folderThumbsEnabled(app, connId, folder, local); },
        {"connId", "folder", "local"});
  r.add("SetFolderThumbs",
        [&app](std::string connId, std::string folder, bool local, bool on) {
          return setFolderThumbs(app, connId, folder, local, on);
        },
        {"connId", "folder", "local", "on"});
  r.add("ThumbsBatch",
        [&app](std::string connId, std::string folder, bool local, bool central, std::vector<FileEntry> rows) {
          return thumbsBatch(app, connId, folder, local, central, rows);
        },
        {"connId", "folder", "local", "central", "entries"});
  // Neither this call nor IsThumbCandidate touches the app, so their lambdas capture nothing.
  r.add("FetchRemoteImage", [](std::string url) { return fetchRemoteImage(url); }, {"url"});
}

}  // namespace oc
