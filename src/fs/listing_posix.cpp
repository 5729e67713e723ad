#include "fs/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/oserror.h"
#include "core/fileio.h"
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

// Folders from this size on are read on two threads.
constexpr size_t kParallelListFrom = 4096;
// A first screen is worth a call of its own from this size on.
constexpr size_t kListHeadFrom = 4096;
constexpr int kMaxListHead = 1000;

// The folder a listing call names: "" is home, "~" is expanded.
Result<std::string> listedFolder(const std::string& requested) {
  std::string folder = requested.empty() ? homeDir().value_or("") : requested;
  folder = expandHome(folder);
  if (folder.empty()) return fail("open : " + systemErrorText(ENOENT));
  return folder;
}

// The row of `name` in the open folder, as a listing shows it; false when it went
// away meanwhile. A link shows whether its target is a folder.
bool statRow(int dfd, const std::string& prefix, std::string name, ModTimeFormatter& times, FileEntry& row) {
  struct stat st{};
  if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  EntryStat es = entryStatFrom(st);
  bool targetIsDir = false;
  if (es.isSymlink) {
    struct stat target{};
    if (::fstatat(dfd, name.c_str(), &target, 0) == 0) targetIsDir = S_ISDIR(target.st_mode);
  }
  std::string path;
  path.reserve(prefix.size() + name.size());
  path.append(prefix).append(name);
  row = toEntry(std::move(name), std::move(path), es, times);
  if (es.isSymlink) row.IsDir = targetIsDir;
  return true;
}

// Paths share the folder's prefix: built in place, one allocation each.
std::string rowPrefix(const std::string& folder) {
  std::string prefix = joinPath(folder, "x");
  prefix.pop_back();
  return prefix;
}

}  // namespace

Result<std::vector<FileEntry>> localList(const std::string& requested) {
  OC_ASSIGN_OR_RETURN(std::string folder, listedFolder(requested));
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return fail("open " + folder + ": " + systemErrorText(errno));
  auto names = readDirNames(dfd, folder);
  if (!names) {
    ::close(dfd);
    return std::unexpected(names.error());
  }
  const std::string prefix = rowPrefix(folder);
  const size_t n = names->size();
  std::vector<FileEntry> rows(n);
  std::vector<char> listed(n, 0);
  auto fill = [&](size_t from, size_t to) {
    ModTimeFormatter times;
    for (size_t i = from; i < to; ++i) {
      std::string& name = (*names)[i];
      if (name == kMetaDirName) continue;
      listed[i] = statRow(dfd, prefix, std::move(name), times, rows[i]);
    }
  };
  // Nearly all the time goes to the kernel's look-up of each name, one after the
  // other; in a large folder a second core takes half of them.
  size_t split = n;
  std::thread helper;
  if (n >= kParallelListFrom && std::thread::hardware_concurrency() > 1) {
    split = n / 2;
    try {
      helper = std::thread(fill, split, n);
    } catch (const std::system_error&) {
      split = n;
    }
  }
  fill(0, split);
  if (helper.joinable()) helper.join();
  ::close(dfd);

  // The names came sorted byte for byte: folders first, and the rows that could
  // not be read left out, keep that order.
  size_t dirs = 0, kept = 0;
  for (size_t i = 0; i < n; ++i) {
    kept += listed[i];
    dirs += listed[i] && rows[i].IsDir;
  }
  if (kept == n && dirs == 0) return rows;
  std::vector<FileEntry> ordered;
  ordered.reserve(kept);
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < n; ++i)
      if (listed[i] && rows[i].IsDir == (pass == 0)) ordered.push_back(std::move(rows[i]));
  return ordered;
}

Result<std::vector<FileEntry>> localListHead(const std::string& requested, int count, bool hideHidden) {
  OC_ASSIGN_OR_RETURN(std::string folder, listedFolder(requested));
  std::vector<FileEntry> rows;
  if (count <= 0) return rows;
  count = std::min(count, kMaxListHead);
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return fail("open " + folder + ": " + systemErrorText(errno));
  const int dfd = dir.get();
  OC_ASSIGN_OR_RETURN(std::vector<DirName> names, readDirTyped(dfd, folder));
  if (names.size() < kListHeadFrom) return rows;
  // Lower-casing outside ASCII is the page's Unicode rule, which only the page applies.
  for (const DirName& d : names)
    for (unsigned char c : d.name)
      if (c >= 0x80) return rows;

  // Whether each entry shows as a folder: the folder's own word for most, a look-up
  // for links (their target decides) and for file systems that do not tell.
  struct Candidate {
    const std::string* name;
    bool dir;
  };
  std::vector<Candidate> cands;
  cands.reserve(names.size());
  for (const DirName& d : names) {
    if (d.name == kMetaDirName || (hideHidden && d.name.front() == '.')) continue;
    bool dir = d.type == DT_DIR;
    if (d.type == DT_LNK || d.type == DT_UNKNOWN) {
      struct stat st{};
      dir = ::fstatat(dfd, d.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    cands.push_back({&d.name, dir});
  }
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : int(c); };
  auto before = [&](const Candidate& a, const Candidate& b) {
    if (a.dir != b.dir) return a.dir;
    const std::string &x = *a.name, &y = *b.name;
    size_t m = std::min(x.size(), y.size());
    for (size_t i = 0; i < m; ++i)
      if (int cx = lower(x[i]), cy = lower(y[i]); cx != cy) return cx < cy;
    if (x.size() != y.size()) return x.size() < y.size();
    return x < y;  // equal but for case: the order of the whole listing, byte for byte
  };

  const std::string prefix = rowPrefix(folder);
  ModTimeFormatter times;
  size_t sorted = 0, at = 0;
  while (rows.size() < size_t(count) && at < cands.size()) {
    if (at == sorted) {
      // Entries that vanished or turn out hidden are passed over: sort a little further.
      size_t more = std::min(cands.size(), sorted + size_t(count) + 64);
      std::partial_sort(cands.begin() + sorted, cands.begin() + more, cands.end(), before);
      sorted = more;
    }
    FileEntry row;
    if (!statRow(dfd, prefix, *cands[at++].name, times, row)) continue;
    if (hideHidden && row.Hidden) continue;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string resolveDir(const std::string& raw) {
  std::string path = expandHome(raw);
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
  return parentPath(path);
}

}  // namespace oc
