// Folder listings: the FileEntry row shared by local and server panes, its order,
// and the local listing with its small companions.
#pragma once


#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "bridge/codec.h"
#include "core/error.h"

namespace oc {

struct FileEntry {
  std::string Name;
  std::string Path;
  bool IsDir = false;
  bool IsSymlink = false;
  int64_t Size = 0;
  std::string Mode;       // "rwxr-xr-x"
  std::string ModeOctal;  // "0755"
  std::string ModTime;    // local time "YYYY-MM-DD HH:MM"
  bool Hidden = false;

  static constexpr const char* tsName = "FileEntry";
  static constexpr auto fields = std::make_tuple(
      field("name", &FileEntry::Name), field("path", &FileEntry::Path), field("isDir", &FileEntry::IsDir),
      field("isSymlink", &FileEntry::IsSymlink), field("size", &FileEntry::Size), field("mode", &FileEntry::Mode),
      field("modeOctal", &FileEntry::ModeOctal), field("modTime", &FileEntry::ModTime),
      field("hidden", &FileEntry::Hidden));
};

// The per-folder metadata folder of the thumbnail cache; never listed.
inline constexpr const char* kMetaDirName = ".orlith-commander";

// What a listing row needs of a file's status, from either side.
struct EntryStat {
  bool isDir = false;
  bool isSymlink = false;
  int64_t size = 0;
  uint32_t perm = 0;  // mode & 0777
  int64_t mtime = 0;  // Unix seconds
  bool hiddenAttr = false;  // Windows hidden attribute (never set here)
};

// Local time "YYYY-MM-DD HH:MM" for many stamps in a row: the zone is asked once per
// distinct day (UTC) for its offset, and the rest is arithmetic. Days on which the
// offset changes, or that the zone cannot name, go through the C library per stamp,
// so the text is always the one formatModTime gives. Not shared between threads.
class ModTimeFormatter {
 public:
  std::string format(int64_t unixSeconds);

 private:
  struct Day {
    int64_t day = 0;
    long offset = 0;
    bool uniform = false;  // one offset the whole day, and the arithmetic agrees with the zone
  };
  const Day& lookup(int64_t day);

  Day last_{};
  bool haveLast_ = false;
  std::unordered_map<int64_t, Day> days_;  // every day asked so far
};

FileEntry toEntry(const std::string& name, const std::string& path, const EntryStat& st);
FileEntry toEntry(std::string name, std::string path, const EntryStat& st, ModTimeFormatter& times);

// Puts folders first, keeping the order of each group; turns rows sorted by name
// into sortEntries order without comparing names again.
void foldersFirst(std::vector<FileEntry>& rows);
bool isHiddenEntry(const std::string& name, const EntryStat& st);

// Folders first, then by name byte for byte.
bool sortEntries(const FileEntry& a, const FileEntry& b);

// The rows of `folder` ("" = home, "~" expanded), sorted. "." and ".." and the
// metadata folder are never listed; a link shows whether its target is a folder.
Result<std::vector<FileEntry>> localList(const std::string& folder);

// The first `count` rows (at most 1,000) of a large folder in the order a pane sorts
// them by name: folders first, then by the name lower-cased, names equal but for case
// in localList's order; hidden entries left out when `hideHidden`. Each row is the one
// localList gives. A pane paints them while the whole listing is on its way. Empty
// for folders of fewer than 4,096 entries (the whole listing is quick) and for folders
// with names outside ASCII, whose lower-cased order is the page's own Unicode rule.
Result<std::vector<FileEntry>> localListHead(const std::string& folder, int count, bool hideHidden);

std::string localHome();
std::string desktopDir();
// The path when it is an existing folder, else its parent.
std::string resolveDir(const std::string& path);

// "rwxr-xr-x" and "0755" for the permission bits.
std::string modeString(uint32_t perm);
std::string modeOctalString(uint32_t perm);
// Local time "YYYY-MM-DD HH:MM".
std::string formatModTime(int64_t unixSeconds);

}  // namespace oc
