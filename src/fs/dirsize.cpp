#include "fs/dirsize.h"

#include "core/paths.h"
#include "fs/side.h"
#include "fs/tree.h"

namespace oc {

DirSizeResult dirSizeVia(Fs& fs, const std::string& folder, bool followLinks, const CancelToken& cancel) {
  DirSizeResult r;
  Status walked = walkTree(fs, folder, {followLinks, cancel}, [&](const std::string&, const std::string&, const FsStat& st) {
    if (st.isDir()) {
      ++r.Dirs;
    } else if (st.isRegular()) {
      ++r.Files;
      r.Size += st.size;
    }
  });
  r.Partial = !walked && isCancelled(walked.error());
  return r;
}

Result<DirSizeResult> dirSize(App& app, const std::string& connId, const std::string& folder, bool local) {
  dirSizeCancelled.store(0);
  OC_ASSIGN_OR_RETURN(auto fs, sideFs(app, local, connId));
  return dirSizeVia(*fs, local ? expandHome(folder) : folder, !local, CancelToken{&dirSizeCancelled});
}

void dirSizeCancel() { dirSizeCancelled.store(1); }

}  // namespace oc
