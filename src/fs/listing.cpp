#include "fs/listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "fs/local_fs.h"

namespace oc {

namespace {

EntryStat entryStatFrom(const struct stat& st) {
  EntryStat e;
  e.isDir = S_ISDIR(st.st_mode);
  e.isSymlink = S_ISLNK(st.st_mode);
  e.size = static_cast<int64_t>(st.st_size);
  e.perm = st.st_mode & 0777;
  e.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  return e;
}

}  // namespace

std::string modeString(uint32_t p) {
  std::string s(9, '-');
  static const char letters[] = "rwx";
  for (int i = 0; i < 9; ++i)
    if (p & (0400u >> i)) s[i] = letters[i % 3];
  return s;
}

std::string modeOctalString(uint32_t p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04o", p & 0777u);
  return buf;
}

std::string formatModTime(int64_t unixSeconds) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm{};
  localtime_r(&t, &tm);
  char buf[64];  // room for any int the compiler can imagine
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min);
  return buf;
}

bool isHiddenEntry(const std::string& name, const EntryStat& st) {
  if (!name.empty() && name.front() == '.') return true;
  return st.hiddenAttr;
}

FileEntry toEntry(const std::string& name, const std::string& path, const EntryStat& st) {
  FileEntry e;
  e.Name = name;
  e.Path = path;
  e.IsDir = st.isDir;
  e.IsSymlink = st.isSymlink;
  e.Size = st.size;
  e.Mode = modeString(st.perm);
  e.ModeOctal = modeOctalString(st.perm);
  e.ModTime = formatModTime(st.mtime);
  e.Hidden = isHiddenEntry(name, st);
  return e;
}

bool sortEntries(const FileEntry& a, const FileEntry& b) {
  if (a.IsDir != b.IsDir) return a.IsDir;
  return a.Name < b.Name;  // std::string compares as unsigned bytes
}

Result<std::vector<FileEntry>> localList(const std::string& requested) {
  std::string folder = requested;
  if (folder.empty()) folder = homeDir().value_or("");
  folder = expandHome(folder);
  if (folder.empty()) return fail("open : " + systemErrorText(ENOENT));

  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return fail("open " + folder + ": " + systemErrorText(errno));
  auto names = readDirNames(dfd, folder);
  if (!names) {
    ::close(dfd);
    return std::unexpected(names.error());
  }
  std::vector<FileEntry> rows;
  rows.reserve(names->size());
  for (const auto& name : *names) {
    if (name == kMetaDirName) continue;
    struct stat st{};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    EntryStat es = entryStatFrom(st);
    FileEntry row = toEntry(name, joinPath(folder, name), es);
    if (es.isSymlink) {
      struct stat target{};
      if (::fstatat(dfd, name.c_str(), &target, 0) == 0) row.IsDir = S_ISDIR(target.st_mode);
    }
    rows.push_back(std::move(row));
  }
  ::close(dfd);
  std::sort(rows.begin(), rows.end(), sortEntries);
  return rows;
}

std::string localHome() { return homeDir().value_or(""); }

std::string desktopDir() { return joinPath(localHome(), "Desktop"); }

std::string resolveDir(const std::string& raw) {
  std::string path = expandHome(raw);
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
  return parentPath(path);
}

}  // namespace oc
