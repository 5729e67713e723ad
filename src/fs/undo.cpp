/*
 * Reverses single steps on any Fs. Each first checks that its starting point still holds, so a
 * step that no longer fits changes nothing and answers a status word; a failing Fs call answers
 * its error message through outcome.
 */
#include "fs/undo.h"

#include "core/paths.h"
#include "fs/tree.h"

namespace oc {
namespace {

std::string outcome(const Status& s) { return s ? std::string() : s.error().message; }

}  // namespace

std::string undoMoveVia(Fs& fs, const std::string& current, const std::string& earlier) {
  // lstat is used, so a link at `current` counts as present and is moved as the link itself.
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
  // The cleaned path is both checked and removed, so the two calls name the same entry.
  std::string clean = cleanPath(path);
  if (!fs.lstat(clean)) return kUndoMissing;
  return outcome(removeTree(fs, clean));
}

}  // namespace oc
