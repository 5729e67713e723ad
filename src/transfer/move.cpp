/*
 * Moves each item into a folder on the same side by renaming it, after cleaning every path for
 * that side, and tallies moved, skipped and failed items into a one-line German summary.
 */
#include "transfer/move.h"

#include "core/paths.h"
#include "remote/sftpclient.h"
#include "transfer/copyguard.h"
#include "transfer/copyjob.h"
#include "transfer/enumerate.h"

namespace oc {

std::string moveInto(Fs& fs, bool local, const std::vector<std::string>& items, const std::string& folder) {
  std::string dir = local ? cleanPath(expandHome(folder)) : cleanRemotePath(folder);
  int moved = 0, skipped = 0, failed = 0;
  for (const auto& raw : items) {
    std::string item = local ? cleanPath(expandHome(raw)) : cleanRemotePath(raw);
    std::string name = lastPathElement(item);
    std::string target = local ? joinPath(dir, name) : cleanRemotePath(dir + "/" + name);
    if (item == target) {  // already there
      ++skipped;
      continue;
    }
    // A folder moved into itself or below itself is refused by the copy guard and counted as
    // skipped, not failed.
    if (local && !copyTargetConflict(item, target)) {
      ++skipped;
      continue;
    }
    if (dstExists(fs, target)) {
      ++skipped;
      continue;
    }
    // Both sides' rename refuses an existing target, also one that appeared just now.
    if (fs.rename(item, target)) ++moved;
    else ++failed;
  }
  // The moved count always leads, even at zero; the other parts appear only when nonzero.
  std::string s = std::to_string(moved) + " verschoben";
  if (skipped > 0) s += ", " + std::to_string(skipped) + " übersprungen";
  if (failed > 0) s += ", " + std::to_string(failed) + " Fehler";
  return s;
}

}  // namespace oc
