// The sidebar's usual folders and the machine's volumes.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "bridge/codec.h"

namespace oc {

struct SidePlace {
  std::string Kind;  // home, desktop, documents, downloads, pictures; disk, removable, net
  std::string Name;
  std::string Path;

  static constexpr const char* tsName = "SidePlace";
  static constexpr auto fields =
      std::make_tuple(field("kind", &SidePlace::Kind), field("name", &SidePlace::Name), field("path", &SidePlace::Path));
};

struct SidebarInfo {
  std::vector<SidePlace> Places;
  std::vector<SidePlace> Volumes;

  static constexpr const char* tsName = "SidebarInfo";
  static constexpr auto fields =
      std::make_tuple(field("places", &SidebarInfo::Places), field("volumes", &SidebarInfo::Volumes));
};

SidebarInfo sidebarPlaces();

// home/name, else home/OneDrive/name, when it is a folder; "" otherwise. The
// places prefer the desktop's own setting (user-dirs.dirs) over both.
std::string userDir(const std::string& home, const std::string& name);

// Mounted volumes worth offering: the root, disks, removable media and network
// shares; pseudo and system mounts are left out.
std::vector<SidePlace> listVolumes();

}  // namespace oc
