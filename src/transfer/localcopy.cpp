#include "transfer/localcopy.h"

#include "core/paths.h"
#include "fs/local_fs.h"
#include "transfer/copyguard.h"
#include "transfer/copyjob.h"

namespace oc {

Status localCopy(const std::string& rawSource, const std::string& rawFolder) {
  std::string source = cleanPath(expandHome(rawSource)), folder = cleanPath(expandHome(rawFolder));
  LocalFs& fs = localFs();
  OC_TRY(fs.stat(source));
  std::string name = lastPathElement(source);
  OC_TRY(copyTargetConflict(source, joinPath(folder, name)));
  // The item the user chose is what its link points to; below it links stay links.
  std::string root = source;
  if (auto self = fs.lstat(source); self && self->isLink()) {
    OC_ASSIGN_OR_RETURN(root, fs.realpath(source));
  }
  Enumeration en;
  enumerateItem(fs, false, root, name, en, JobControl{});
  CopyOutcome o = runCopy(en, fs, true, fs, true, folder, false, JobControl{}, nullptr);
  if (o.failed > 0) return std::unexpected(o.lastError);
  return {};
}

}  // namespace oc
