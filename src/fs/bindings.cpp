/*
 * Registers the file-system methods the page calls over the bridge. Each entry gives the method's
 * name, a lambda that forwards to the fs code, and the names of the lambda's parameters in their
 * order. Methods that work on either side or on a connection capture the App by reference, so the
 * registry must not outlive it. Purely local methods capture nothing and take plain paths.
 */
#include "app/bindings.h"
#include "core/paths.h"
#include "fs/dirsize.h"
#include "fs/editor.h"
#include "fs/listing.h"
#include "fs/localcopy.h"
#include "fs/localops.h"
#include "fs/mounts.h"
#include "fs/sidebar.h"
#include "fs/trash.h"
#include "fs/undo.h"

namespace oc {

void registerFsBindings(Registry& r, App& app) {
  // The name list gives the lambda's parameters in order, here the single "folder".
  r.add("LocalList", [](std::string folder) { return localList(folder); }, {"folder"});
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
  r.add("LocalCopy", [](std::string source, std::string targetDir) { return localCopy(source, targetDir); },
        {"source", "targetDir"});
  // The path has "~" expanded before it reaches the editor, and openInEditor answers only after
  // the editor has exited.
  r.add("EditLocal", [](std::string path) { return openInEditor(expandHome(path)); }, {"path"});

  r.add("LocalTrash", [](std::string path) { return localTrash(path); }, {"path"});
  // `local` picks the side the undo works on, and connId names the connection for the server side.
  r.add("UndoMove",
        [&app](std::string connId, bool local, std::string current, std::string earlier) {
          return undoMove(app, connId, local, current, earlier);
        },
        {"connId", "local", "current", "earlier"});
  r.add("UndoRmdir", [&app](std::string connId, bool local, std::string folder) { return undoRmdir(app, connId, local, folder); },
        {"connId", "local", "folder"});
  r.add("UndoRemoveRemote", [&app](std::string connId, std::string path) { return undoRemoveRemote(app, connId, path); },
        {"connId", "path"});

  r.add("DirSize", [&app](std::string connId, std::string folder, bool local) { return dirSize(app, connId, folder, local); },
        {"connId", "folder", "local"});
  // Takes no arguments and answers nothing; a walk it stops returns what it has counted, with
  // Partial set.
  r.add("DirSizeCancel", [] { dirSizeCancel(); });
}

}  // namespace oc
