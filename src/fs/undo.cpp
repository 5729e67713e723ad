#include "fs/undo.h"

#include "core/paths.h"
#include "fs/side.h"
#include "fs/trash.h"
#include "fs/tree.h"

namespace oc {
namespace {

std::string outcome(const Status& s) { return s ? std::string() : s.error().message; }

std::string localOrRemote(bool local, const std::string& path) { return local ? expandHome(path) : path; }

}  // namespace

std::string undoMoveVia(Fs& fs, const std::string& current, const std::string& earlier) {
  if (!fs.lstat(current)) return kUndoMissing;
  if (fs.lstat(earlier)) return kUndoExists;
  // Fs::rename never replaces, so an item that appears at `earlier` meanwhile is safe.
  return outcome(fs.rename(current, earlier));
}

std::string undoRmdirVia(Fs& fs, const std::string& folder) {
  auto entries = fs.list(folder);
  if (!entries) return kUndoMissing;
  if (!entries->empty()) return kUndoNotEmpty;
  return outcome(fs.removeDir(folder));
}

std::string undoRemoveVia(Fs& fs, const std::string& path) {
  std::string clean = cleanPath(path);
  if (!fs.lstat(clean)) return kUndoMissing;
  return outcome(removeTree(fs, clean));
}

std::string undoMove(App& app, const std::string& connId, bool local, const std::string& current,
                     const std::string& earlier) {
  auto fs = sideFs(app, local, connId);
  if (!fs) return fs.error().message;
  std::string from = localOrRemote(local, current);
  std::string answer = undoMoveVia(**fs, from, localOrRemote(local, earlier));
  // Undoing a delete brings an item back out of the trash: its record there goes too.
  if (local && answer.empty()) forgetTrashInfo(from);
  return answer;
}

std::string undoRmdir(App& app, const std::string& connId, bool local, const std::string& folder) {
  auto fs = sideFs(app, local, connId);
  if (!fs) return fs.error().message;
  return undoRmdirVia(**fs, localOrRemote(local, folder));
}

std::string undoRemoveRemote(App& app, const std::string& connId, const std::string& path) {
  auto fs = sideFs(app, false, connId);
  if (!fs) return fs.error().message;
  return undoRemoveVia(**fs, path);
}

}  // namespace oc
