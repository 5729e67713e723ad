// The system's mount table: which file system holds a path.
#pragma once

#include <string>
#include <vector>

namespace oc {

struct MountEntry {
  std::string mountPoint;
  std::string fsType;  // "ext4", "nfs4", "fuse.sshfs", ...
  std::string source;  // device or remote share
};

std::vector<MountEntry> readMountTable();

// The mount holding `path` (which must exist; links are resolved), if any.
bool findMount(const std::string& path, MountEntry& out);

// File-system types that live on another machine.
bool isNetworkFsType(const std::string& fsType);

// Whether the path (or its nearest existing ancestor) lies on a network file system.
bool isNetworkPath(const std::string& path);

}  // namespace oc
