/*
 * Sizes a folder by walking it with walkTree and tallying each visited entry. dirSize picks home
 * expansion and link following by side, then hands over to dirSizeVia.
 */
#include "fs/dirsize.h"

#include "core/paths.h"
#include "fs/tree.h"

namespace oc {

DirSizeResult dirSizeVia(Fs& fs, const std::string& folder, bool followLinks, const JobControl& control) {
  DirSizeResult r;
  WalkOptions opt;
  opt.followLinks = followLinks;
  opt.control = control;
  WalkVisitor v;
  v.visit = [&](const WalkEntry& e) -> Result<WalkStep> {
    if (e.st.isDir()) {
      ++r.Dirs;
    } else if (e.st.isRegular()) {
      ++r.Files;
      r.Size += e.st.size;
    }
    // Enter is answered for every entry, so every reachable subfolder is walked.
    return WalkStep::Enter;
  };
  v.problem = [](const std::string&, const std::string&, const Error&) -> Status { return {}; };  // left out
  Status walked = walkTree(fs, folder, opt, v);
  // Any other failure of the walk leaves Partial false.
  r.Partial = !walked && isCancelled(walked.error());
  return r;
}

DirSizeResult dirSize(Fs& fs, const std::string& folder, bool local, const JobControl& control) {
  return dirSizeVia(fs, local ? expandHome(folder) : folder, !local, control);
}

}  // namespace oc
