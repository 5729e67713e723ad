/*
 * Turns the mount table into sidebar places. A mount becomes one place when it is a network mount,
 * or a non-pseudo mount with a /dev source that is not in the system folders (the root and the
 * media folders are exempt), and its mount point is a directory. Each place gets the kind net,
 * removable or disk and is named by the mount point's last path element.
 */
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "core/paths.h"
#include "fs/mounts.h"
#include "fs/sidebar.h"

namespace oc {
namespace {

bool isPseudoFs(const std::string& t) {
  static const std::set<std::string> pseudo = {
      "proc",     "sysfs",     "devtmpfs",  "devpts",     "tmpfs",      "cgroup",  "cgroup2",        "securityfs",
      "pstore",   "bpf",       "debugfs",   "tracefs",    "mqueue",     "hugetlbfs", "fusectl",      "configfs",
      "autofs",   "binfmt_misc", "efivarfs", "overlay",   "squashfs",   "nsfs",    "ramfs",          "rpc_pipefs",
      "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "nfsd", "sunrpc"};
  return pseudo.count(t) > 0;
}

// A prefix matches only whole path elements: with /mnt, both /mnt and /mnt/usb match, but /mntx
// does not.
bool underAny(const std::string& path, std::initializer_list<const char*> prefixes) {
  for (const char* p : prefixes) {
    std::string prefix = p;
    if (path == prefix || path.rfind(prefix + "/", 0) == 0) return true;
  }
  return false;
}

bool isDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// /sys/class/block/<dev>/removable, for a partition its parent disk's.
bool blockDeviceRemovable(const std::string& source) {
  // Only /dev sources name a block device. For /dev/sdb1 `dev` is sdb1, and the first character of
  // the first readable file decides, '1' meaning removable.
  if (source.rfind("/dev/", 0) != 0) return false;
  std::string dev = source.substr(source.rfind('/') + 1);
  for (const std::string& f : {"/sys/class/block/" + dev + "/removable", "/sys/class/block/" + dev + "/../removable"}) {
    std::ifstream in(f);
    char c = 0;
    if (in >> c) return c == '1';
  }
  return false;
}

}  // namespace

std::vector<SidePlace> listVolumes() {
  std::vector<SidePlace> volumes;
  std::set<std::string> seen;
  for (const auto& m : readMountTable()) {
    const std::string& mp = m.mountPoint;
    // The first accepted entry for a mount point wins; a rejected entry is not recorded, so a
    // later entry for the same point can still be taken.
    if (seen.count(mp)) continue;
    bool network = isNetworkFsType(m.fsType);
    bool media = underAny(mp, {"/media", "/run/media", "/mnt"});
    if (!network && (isPseudoFs(m.fsType) || m.source.rfind("/dev/", 0) != 0)) continue;
    // System mounts (and single files bind-mounted into containers) are no places to browse.
    if (mp != "/" && !media && !network &&
        underAny(mp, {"/boot", "/proc", "/sys", "/dev", "/run", "/snap", "/var", "/etc", "/usr", "/tmp"}))
      continue;
    if (!isDirectory(mp)) continue;
    seen.insert(mp);
    // Network comes before removable, and removable holds either under a media folder or by the
    // sysfs flag.
    std::string kind = network ? "net" : (media || blockDeviceRemovable(m.source)) ? "removable" : "disk";
    std::string name = mp == "/" ? "/" : mp.substr(mp.rfind('/') + 1);
    volumes.push_back({kind, name, mp});
  }
  return volumes;
}

}  // namespace oc
