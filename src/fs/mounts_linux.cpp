/*
 * Reads /proc/self/mountinfo to find which mount holds a path and whether that mount is a network
 * file system. readMountTable parses the table again on every call, since nothing is cached.
 * findMount resolves the path and keeps the longest matching mount point. isNetworkPath first
 * climbs to an existing ancestor, then checks the found type against a fixed list.
 */
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/paths.h"
#include "fs/mounts.h"

namespace oc {
namespace {

// Fields of /proc/self/mountinfo escape space, tab, newline and backslash as \ooo.
std::string unescapeMountField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The escape needs three more characters; "\040" becomes a space. A backslash without them is
    // kept as it is.
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (size_t k = 1; k <= 3; ++k) {
        char c = s[i + k];
        if (c < '0' || c > '7') ok = false;
        // A non-octal digit still feeds v, but ok then discards the result and the backslash is
        // copied literally.
        v = v * 8 + (c - '0');
      }
      if (ok) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool underMount(const std::string& path, const std::string& mountPoint) {
  // The root holds every path.
  if (mountPoint == "/") return true;
  // The '/' after the prefix keeps "/mnt/a" from claiming "/mnt/ab".
  return path == mountPoint || (path.size() > mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
                                path[mountPoint.size()] == '/');
}

}  // namespace

std::vector<MountEntry> readMountTable() {
  std::vector<MountEntry> mounts;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    std::istringstream fields(line);
    std::string id, parent, dev, root, mountPoint, options, word;
    // Lines with fewer than six leading fields are skipped.
    if (!(fields >> id >> parent >> dev >> root >> mountPoint >> options)) continue;
    // The optional fields vary in number, so they are skipped up to the "-" separator.
    while (fields >> word && word != "-") {
    }
    MountEntry m;
    // Without a separator or the two fields after it, the line is dropped.
    if (!(fields >> m.fsType >> m.source)) continue;
    // Only the mount point and source are unescaped; the type is kept as read.
    m.mountPoint = unescapeMountField(mountPoint);
    m.source = unescapeMountField(m.source);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

bool findMount(const std::string& path, MountEntry& out) {
  // A path that cannot be resolved, for example a missing one, yields no mount.
  auto resolved = resolvedPath(path);
  if (!resolved) return false;
  const std::string& real = *resolved;
  bool found = false;
  // The last matching line wins: later mounts cover earlier ones at the same place.
  for (auto& m : readMountTable()) {
    // For "/home/u/x", "/home" replaces "/" because it is longer. Since the comparison is >=, an
    // equal-length later line replaces an earlier one.
    if (underMount(real, m.mountPoint) && (!found || m.mountPoint.size() >= out.mountPoint.size())) {
      out = m;
      found = true;
    }
  }
  return found;
}

bool isNetworkFsType(const std::string& t) {
  static const char* const kNetwork[] = {"nfs",  "nfs4", "cifs",   "smb3",  "smbfs", "ncpfs",     "afs",   "coda",
                                         "ceph", "9p",   "lustre", "gfs2",  "ocfs2", "glusterfs", "davfs", "beegfs",
                                         "orangefs", "pvfs2", "fuse.sshfs", "fuse.rclone", "fuse.davfs2",
                                         "fuse.glusterfs", "fuse.s3fs", "fuse.gcsfuse", "fuse.curlftpfs"};
  // Only exact names count; a FUSE type not listed is treated as local.
  for (const char* n : kNetwork)
    if (t == n) return true;
  return false;
}

bool isNetworkPath(const std::string& raw) {
  std::string path = expandHome(raw);
  if (path.empty()) return false;
  path = cleanPath(path);
  struct stat st{};
  // A missing "/mnt/share/new/file" climbs to "/mnt/share/new" and then to "/mnt/share" until stat
  // succeeds.
  while (::stat(path.c_str(), &st) != 0) {
    std::string up = parentPath(path);
    // parentPath has reached its fixed point, and even that failed, so the answer is false.
    if (up == path) return false;
    path = up;
  }
  MountEntry m;
  return findMount(path, m) && isNetworkFsType(m.fsType);
}

}  // namespace oc
