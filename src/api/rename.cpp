// Batch rename: metadata, places and collection: the methods the page calls.
#include "api/bindings.h"
#include "core/paths.h"
#include "media/metadata.h"
#include "media/renamecollect.h"

namespace oc {

void registerRenameBindings(Registry& r, App&) {
  r.add("ReadMetadataBatch", [](std::vector<std::string> paths) { return readMetadataBatch(paths); }, {"paths"});
  r.add("RenameMetaBatch", [](std::vector<std::string> paths) { return renameMetaBatch(paths); }, {"paths"});
  r.add("RenameCollectLocal",
        [](std::vector<std::string> paths, int limit) { return renameCollectLocal(paths, limit); },
        {"paths", "limit"});
}

}  // namespace oc
