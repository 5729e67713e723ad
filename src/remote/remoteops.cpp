/*
 * Carries out the server-pane operations on an SFTPConn: permission changes on one path or a whole
 * tree, single-file transfers in both directions, and editing a remote file locally. Both
 * transfers write into a hidden sibling named "." + name + ".oc-" + a random suffix, move it over
 * the target only after every byte is written, and remove it on any failure. editRemote downloads
 * into a fresh temporary folder, opens the editor and hands the copy to a detached watchAndUpload
 * thread. That thread polls the copy's modification time and calls uploadFile for each newer one,
 * looking the connection up again on every round.
 */
#include "remote/remoteops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "core/atomic_file.h"
#include "core/ids.h"
#include "core/paths.h"
#include "fs/editor.h"

namespace oc {
namespace {

// Returns everything after the last slash of the cleaned path, or the whole cleaned path when it
// has no slash.
std::string lastElement(const std::string& path) {
  std::string clean = cleanPath(path);
  size_t slash = clean.rfind('/');
  return slash == std::string::npos ? clean : clean.substr(slash + 1);
}

// A name from the other side may become part of a path on this one only when it
// is a plain name.
bool isPlainName(const std::string& name) {
  // Rejecting "", ".", "..", slashes and NUL keeps joinPath(folder, name) from leaving the folder
  // or naming the folder itself.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string randomSuffix() {
  auto id = newID();
  // When newID fails, the process id replaces the random part, so two transfers of one name in the
  // same process get the same temporary name.
  return id ? id->substr(1, 8) : std::to_string(::getpid());
}

// Works post-order, so each folder's content is changed before the folder. visited holds the real
// paths of folders already entered; a folder whose realpath fails is entered without being
// recorded.
Status chmodTree(SFTPConn& conn, const std::string& path, const ModeChange& change, std::set<std::string>& visited) {
  OC_ASSIGN_OR_RETURN(FsStat st, conn.stat(path));
  if (st.isDir()) {
    auto real = conn.realpath(path);
    if (real && !visited.insert(*real).second) return {};  // a link brought us back: stop here
    OC_ASSIGN_OR_RETURN(auto entries, conn.list(path));
    for (const auto& e : entries) OC_TRY(chmodTree(conn, conn.join(path, e.name), change, visited));
  }
  return conn.chmod(path, change.applyTo(st.perm));
}

int64_t modTimeNs(const std::string& path) {
  struct stat st{};
  // A copy that cannot be stat'ed reads as time 0, so it never counts as newer than `seen`.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// `seen` is the copy's time when the editor was opened: taken before the watcher
// starts, so that a save in its first moments is not mistaken for the original.
void watchAndUpload(App& app, std::string id, std::string localCopy, int64_t seen, std::string tempDir,
                    std::string remoteFolder, std::string name) {
  using namespace std::chrono_literals;
  bool unsaved = false;  // a change that has not reached the server
  // Counts polls without a change: 3000 polls of 1.2 s make 3600 s, one hour without a save.
  int idle = 0;
  for (;;) {
    std::this_thread::sleep_for(1200ms);
    auto conn = app.connection(id);
    if (!conn) break;
    int64_t now = modTimeNs(localCopy);
    if (now > seen) {
      // `seen` advances even when the upload below fails, so a failed save is retried only after
      // the next save.
      seen = now;
      idle = 0;
      if (uploadFile(*conn, localCopy, remoteFolder)) {
        unsaved = false;
        app.emit("edit:uploaded", name);
      } else {
        unsaved = true;
      }
    } else if (++idle > 3000) {
      break;
    }
  }
  // A save that landed after the last poll also counts as unsent. In either case the folder is
  // left on disk rather than removed.
  if (unsaved || modTimeNs(localCopy) > seen) {
    // Changes that never reached the server stay on disk, and the user is told where.
    app.emit("edit:kept", name, localCopy);
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(tempDir, ec);
}

}  // namespace

Result<std::shared_ptr<SFTPConn>> getConn(App& app, const std::string& id) {
  auto conn = app.connection(id);
  if (!conn) return fail("nicht verbunden");
  return conn;
}

Status chmodRemoteAll(SFTPConn& conn, const std::string& path, const ModeChange& change) {
  std::set<std::string> visited;
  return chmodTree(conn, path, change, visited);
}

Status chmodRemote(SFTPConn& conn, const std::string& path, const ModeChange& change) {
  uint32_t current = 0;
  // Without keepSpecial, applyTo starts from 0 and no stat is needed; only keepSpecial reads the
  // current bits first.
  if (change.keepSpecial) {
    OC_ASSIGN_OR_RETURN(FsStat st, conn.stat(path));
    current = st.perm;
  }
  return conn.chmod(path, change.applyTo(current));
}

Status downloadFile(SFTPConn& conn, const std::string& remoteFile, const std::string& localFolder) {
  std::string name = lastElement(remoteFile);
  if (!isPlainName(name)) return fail("ungültiger Dateiname: " + name);
  std::string target = joinPath(localFolder, name);
  std::string temp = joinPath(localFolder, "." + name + ".oc-" + randomSuffix());
  // O_EXCL fails instead of writing into an existing file of that name; 0666 is still reduced by
  // the umask.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail("open " + temp + ": " + systemErrorText(errno));
  Status s = conn.readFile(remoteFile, [&](const char* data, size_t n) -> Status {
    // Loops over short writes and retries a write interrupted by a signal (EINTR).
    while (n > 0) {
      ssize_t w = ::write(fd, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail("write " + target + ": " + systemErrorText(errno));
      }
      data += w;
      n -= static_cast<size_t>(w);
    }
    return {};
  });
  // A close error is reported only when nothing failed earlier, so the first error is the one
  // returned.
  if (::close(fd) != 0 && s) s = fail("close " + target + ": " + systemErrorText(errno));
  if (s && ::rename(temp.c_str(), target.c_str()) != 0) s = fail("rename " + target + ": " + systemErrorText(errno));
  // This also runs when the rename fails, so the temporary file never outlives a failure.
  if (!s) ::unlink(temp.c_str());
  return s;
}

Status uploadFile(SFTPConn& conn, const std::string& localFile, const std::string& remoteFolder) {
  std::string name = lastElement(localFile);
  if (!isPlainName(name)) return fail("ungültiger Dateiname: " + name);
  int fd = ::open(localFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("open " + localFile + ": " + systemErrorText(errno));
  std::string target = conn.join(remoteFolder, name);
  std::string temp = conn.join(remoteFolder, "." + name + ".oc-" + randomSuffix());
  uint32_t mode = 0644;
  // An existing regular target passes on its rwx bits, without setuid, setgid or sticky; any other
  // case uses 0644.
  if (auto existing = conn.stat(target); existing && existing->isRegular()) mode = existing->perm & 0777;
  Status s = conn.writeFile(temp, [&](char* buf, size_t cap) -> Result<size_t> {
    for (;;) {
      ssize_t n = ::read(fd, buf, cap);
      // Returns the count read, which is 0 at end of file; EINTR reads are repeated.
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return fail("read " + localFile + ": " + systemErrorText(errno));
    }
  }, mode);
  ::close(fd);
  if (s) s = conn.replace(temp, target);
  if (!s) (void)conn.removeFile(temp);
  return s;
}

Status editRemote(App& app, const std::string& id, const std::string& remoteFile) {
  OC_ASSIGN_OR_RETURN(auto conn, getConn(app, id));
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp rewrites the XXXXXX in tmpl in place, so
  // tmpl then names the created folder.
  std::string tmpl = joinPath(tmp && *tmp ? tmp : "/tmp", "oc-edit-XXXXXX");
  if (!::mkdtemp(tmpl.data())) return fail("mkdtemp " + tmpl + ": " + systemErrorText(errno));
  std::string remote = cleanRemotePath(remoteFile);
  OC_TRY(downloadFile(*conn, remote, tmpl));
  std::string name = lastElement(remote);
  std::string localCopy = joinPath(tmpl, name);
  int64_t downloaded = modTimeNs(localCopy);
  openInEditorAsync(localCopy);
  // app is passed by reference to a detached thread, so the App must outlive the watcher, which
  // may run for an hour after the last save.
  std::thread(watchAndUpload, std::ref(app), id, localCopy, downloaded, tmpl, parentPath(remote), name).detach();
  return {};
}

}  // namespace oc
