/*
 * Reads the entry with lstat; for a link it adds the link's text and, when the target can be
 * reached, takes the mode from the target.
 */
#include "fs/details.h"

#include <cstdio>

namespace oc {

Result<EntryDetails> entryDetails(Fs& fs, const std::string& path) {
  OC_ASSIGN_OR_RETURN(FsStat self, fs.lstat(path));
  EntryDetails d;
  FsStat st = self;
  if (self.isLink()) {
    d.IsSymlink = true;
    if (auto text = fs.readLink(path)) d.LinkTarget = *text;
    if (auto target = fs.stat(path)) st = *target;
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", st.perm & 07777u);
  d.ModeOctal = buf;
  return d;
}

}  // namespace oc
