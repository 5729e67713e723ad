#include "app/bindings.h"
#include "fs/listing.h"
#include "fs/mounts.h"

namespace oc {

void registerFsBindings(Registry& r, App&) {
  r.add("LocalList", [](std::string folder) { return localList(folder); }, {"folder"});
  r.add("LocalHome", [] { return localHome(); });
  r.add("DesktopDir", [] { return desktopDir(); });
  r.add("ResolveDir", [](std::string path) { return resolveDir(path); }, {"path"});
  r.add("IsNetworkPath", [](std::string path) { return isNetworkPath(path); }, {"path"});
}

}  // namespace oc
