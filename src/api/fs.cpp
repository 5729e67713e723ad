#include "api/bindings.h"
#include "api/sides.h"
#include "core/paths.h"
#include "fs/details.h"
#include "fs/dirsize.h"
#include "fs/editor.h"
#include "fs/listing.h"
#include "fs/localops.h"
#include "fs/mounts.h"
#include "fs/sidebar.h"
#include "fs/trash.h"
#include "fs/undo.h"

namespace oc {
namespace {

std::string localOrRemote(bool local, const std::string& path) { return local ? expandHome(path) : path; }

// The undo steps answer an outcome word, and so does a missing connection.
template <class F>
std::string onSide(App& app, bool local, const std::string& connId, F f) {
  auto fs = sideFs(app, local, connId);
  return fs ? f(**fs) : fs.error().message;
}

}  // namespace

void registerFsBindings(Registry& r, App& app) {
  r.add("LocalList", [](std::string folder) { return localList(folder); }, {"folder"});
  r.add("LocalListHead", [](std::string folder, int count, bool hideHidden) {
    return localListHead(folder, count, hideHidden);
  }, {"folder", "count", "hideHidden"});
  r.add("LocalHome", [] { return localHome(); });
  r.add("DesktopDir", [] { return desktopDir(); });
  r.add("ResolveDir", [](std::string path) { return resolveDir(path); }, {"path"});
  r.add("SidebarPlaces", [] { return sidebarPlaces(); });
  r.add("IsNetworkPath", [](std::string path) { return isNetworkPath(path); }, {"path"});

  r.add("LocalRename", [](std::string oldPath, std::string newPath) { return localRename(oldPath, newPath); },
        {"oldPath", "newPath"});
  r.add("LocalDelete", [](std::string path, bool recursive) { return localDelete(path, recursive); },
        {"path", "recursive"});
  r.add("LocalMkdir", [](std::string path) { return localMkdir(path); }, {"path"});
  r.add("LocalChmod", [](std::string path, std::string mode, bool recursive) { return localChmod(path, mode, recursive); },
        {"path", "mode", "recursive"});
  r.add("EditLocal", [](std::string path) { return openInEditor(expandHome(path)); }, {"path"});

  r.add("LocalTrash", [](std::string path) { return localTrash(path); }, {"path"});
  r.add("UndoMove",
        [&app](std::string connId, bool local, std::string current, std::string earlier) {
          return onSide(app, local, connId, [&](Fs& fs) {
            std::string from = localOrRemote(local, current);
            std::string answer = undoMoveVia(fs, from, localOrRemote(local, earlier));
            // Undoing a delete brings an item back out of the trash: its record there goes too.
            if (local && answer.empty()) forgetTrashInfo(from);
            return answer;
          });
        },
        {"connId", "local", "current", "earlier"});
  r.add("UndoRmdir",
        [&app](std::string connId, bool local, std::string folder) {
          return onSide(app, local, connId, [&](Fs& fs) { return undoRmdirVia(fs, localOrRemote(local, folder)); });
        },
        {"connId", "local", "folder"});
  r.add("UndoRemoveRemote",
        [&app](std::string connId, std::string path) {
          return onSide(app, false, connId, [&](Fs& fs) { return undoRemoveVia(fs, path); });
        },
        {"connId", "path"});

  r.add("DirSize",
        [&app](std::string connId, std::string folder, bool local) -> Result<DirSizeResult> {
          OC_ASSIGN_OR_RETURN(auto fs, sideFs(app, local, connId));
          auto job = app.jobs().start(JobKind::DirSize, folder);
          return dirSize(*fs, folder, local, job.control());
        },
        {"connId", "folder", "local"});
  r.add("DirSizeCancel", [&app] { app.jobs().stopKind(JobKind::DirSize); });
  r.add("EntryDetails",
        [&app](std::string connId, std::string path, bool local) -> Result<EntryDetails> {
          OC_ASSIGN_OR_RETURN(auto fs, sideFs(app, local, connId));
          return entryDetails(*fs, local ? trimTrailing(expandHome(path)) : path);
        },
        {"connId", "path", "local"});
}

}  // namespace oc
