/*
 * Registers the copy and move methods the page calls by name; each lambda forwards to the transfer
 * code under the listed parameter names, and CopyItems and MoveInto also receive the app.
 */
#include "app/bindings.h"
#include "transfer/copyjob.h"
#include "transfer/move.h"

namespace oc {

void registerTransferBindings(Registry& r, App& app) {
  r.add("CopyPreflight", [](std::vector<std::string> items, std::string destDir) { return copyPreflight(items, destDir); },
        {"items", "destDir"});
  r.add("CopyItems", [&app](CopyJob job) { return copyItems(app, job); }, {"job"});
  r.add("CopyRunning", [] { return copyRunning.load() != 0; });
  // Pause and cancel only store a flag and return at once; nothing here waits for the copy to
  // react.
  r.add("CopyPause", [](bool paused) { copyPaused.store(paused ? 1 : 0); }, {"paused"});
  r.add("CopyCancel", [] { copyCancelled.store(1); });
  r.add("MoveInto",
        [&app](std::string connId, std::vector<std::string> items, std::string destDir, bool local) {
          return moveInto(app, connId, items, destDir, local);
        },
        {"connId", "items", "destDir", "local"});
}

}  // namespace oc
