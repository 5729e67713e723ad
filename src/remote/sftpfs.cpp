/*
 * Implements the file-system interface over SFTP for one SSH session. Each plain request takes the
 * session's lock, fails with NotConnected once the session is closed, clears the channel's stale
 * status, makes one libssh call on the shared channel sftp_, and turns a failure into an "op path:
 * reason" error. Streams try a transfer channel of the session's own first and fall back to sftp_.
 * Listings are sorted, filtered and turned into rows; rename refuses an existing target, while
 * replace moves an existing file aside first.
 */
#include "remote/sftpfs.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <algorithm>

#include "core/paths.h"
#include "remote/sftperror.h"
#include "remote/sftpopen.h"

namespace oc {
namespace {

// The file type in an SFTP mode word: the protocol keeps the traditional Unix
// values, whatever the platform we run on uses.
constexpr uint32_t kModeTypeMask = 0170000;
constexpr uint32_t kModeDir = 0040000;
constexpr uint32_t kModeLink = 0120000;
constexpr uint32_t kModeRegular = 0100000;

// Takes the kind from the attribute's type field and the permission bits only when the server
// flagged them; example: type unknown with permissions 0100644 gives Regular and perm 0644.
FsStat statFrom(sftp_attributes a) {
  FsStat st;
  switch (a->type) {
    case SSH_FILEXFER_TYPE_DIRECTORY: st.kind = FileKind::Dir; break;
    case SSH_FILEXFER_TYPE_SYMLINK: st.kind = FileKind::Link; break;
    case SSH_FILEXFER_TYPE_REGULAR: st.kind = FileKind::Regular; break;
    default: st.kind = FileKind::Other; break;
  }
  if (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
    // Keeps the setuid, setgid and sticky bits along with rwx; the type bits above 07777 are
    // dropped.
    st.perm = a->permissions & 07777;
    // Servers that report the type only in the mode bits.
    if (a->type == SSH_FILEXFER_TYPE_UNKNOWN || a->type == 0) {
      // Example: 0040755 & 0170000 is 0040000, a folder.
      uint32_t type = a->permissions & kModeTypeMask;
      if (type == kModeDir) st.kind = FileKind::Dir;
      else if (type == kModeLink) st.kind = FileKind::Link;
      else if (type == kModeRegular) st.kind = FileKind::Regular;
    }
  }
  st.size = static_cast<int64_t>(a->size);
  st.mtime = static_cast<int64_t>(a->mtime);
  return st;
}

EntryStat entryStatFrom(const FsStat& st) {
  EntryStat e;
  e.isDir = st.isDir();
  e.isSymlink = st.isLink();
  e.size = st.size;
  // Drops setuid, setgid and sticky from the FsStat bits: 04755 becomes 0755.
  e.perm = st.perm & 0777;
  e.mtime = st.mtime;
  return e;
}

}  // namespace

// An empty path stays empty instead of going through the slash rules.
std::string cleanRemotePath(const std::string& path) {
  if (path.empty()) return "";
  return slashCleanPath(path);
}

Result<std::shared_ptr<SFTPConn>> SFTPConn::open(std::shared_ptr<SshSession> session) {
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<SFTPConn> conn(new SFTPConn(session));
  std::string why;
  {
    // The channel is opened under the session's lock; `why` receives the reason when it fails.
    auto lock = session->lock();
    conn->sftp_ = session->openSftpChannelLocked(why);
  }
  if (!conn->sftp_) {
    // Closing the session here leaves no SSH connection behind without SFTP on it.
    session->close();
    return fail("SFTP-Start fehlgeschlagen: " + why);
  }
  return conn;
}

SFTPConn::~SFTPConn() { close(); }

// Called with the lock held. A closed session reports NotConnected rather than whatever status the
// channel last held.
std::unexpected<Error> SFTPConn::sftpError(const std::string& op, const std::string& path) {
  if (!session_->isOpenLocked()) return fail(op + " " + path + ": nicht verbunden", ErrCode::NotConnected);
  return std::unexpected(sftpRequestError(op, path, session_->rawLocked(), sftp_));
}

std::string SFTPConn::home() {
  auto p = realpath(".");
  return p ? *p : "/";
}

Result<std::string> SFTPConn::realpath(const std::string& path) {
  auto lock = session_->lock();
  if (!session_->isOpenLocked()) return fail("nicht verbunden", ErrCode::NotConnected);
  // Without this, a null result could be reported with the status of an earlier request.
  clearSftpStatus(sftp_);
  char* r = sftp_canonicalize_path(sftp_, path.c_str());
  if (!r) return sftpError("realpath", path);
  std::string out = r;
  ssh_string_free_char(r);
  return out;
}

Result<std::vector<FsEntry>> SFTPConn::list(const std::string& dir) {
  std::vector<FsEntry> out;
  {
    auto lock = session_->lock();
    if (!session_->isOpenLocked()) return fail("nicht verbunden", ErrCode::NotConnected);
    clearSftpStatus(sftp_);
    sftp_dir d = sftp_opendir(sftp_, dir.c_str());
    if (!d) return sftpError("open", dir);
    while (sftp_attributes a = sftp_readdir(sftp_, d)) {
      std::string name = a->name ? a->name : "";
      // Entries with no name, and "." and "..", are skipped; every attribute is freed either way.
      if (!name.empty() && name != "." && name != "..") out.push_back({name, statFrom(a)});
      sftp_attributes_free(a);
    }
    // sftp_readdir returns null both at the end and on an error; only the end flag tells them
    // apart, and it is read before sftp_closedir frees the handle.
    bool eof = sftp_dir_eof(d);
    sftp_closedir(d);
    if (!eof) return sftpError("readdir", dir);
  }
  // Sorting runs after the lock is released; names compare byte by byte.
  std::sort(out.begin(), out.end(), [](const FsEntry& a, const FsEntry& b) { return a.name < b.name; });
  return out;
}

Result<std::vector<FileEntry>> SFTPConn::listEntries(const std::string& requested) {
  std::string folder = requested;
  if (folder.empty()) {
    // An empty folder means the server's resolution of ".".
    OC_ASSIGN_OR_RETURN(folder, realpath("."));
  }
  OC_ASSIGN_OR_RETURN(auto entries, list(folder));
  std::vector<FileEntry> rows;
  rows.reserve(entries.size());
  ModTimeFormatter times;
  for (auto& e : entries) {
    // A name that is "..", or holds a "/", would escape the folder when joined.
    if (e.name == kMetaDirName || e.name.find('/') != std::string::npos) continue;
    std::string path = cleanRemotePath(join(folder, e.name));
    rows.push_back(toEntry(std::move(e.name), std::move(path), entryStatFrom(e.st), times));
    FileEntry& row = rows.back();
    // stat follows the link, so a link to a folder lists as a folder; when the target cannot be
    // reached the row keeps IsDir from the link itself. Each link costs one more round trip, taken
    // after list() released its lock.
    if (row.IsSymlink) {
      if (auto target = stat(row.Path)) row.IsDir = target->isDir();
    }
  }
  // list() sorted the names byte for byte.
  foldersFirst(rows);
  return rows;
}

Result<FsStat> SFTPConn::stat(const std::string& path) {
  auto lock = session_->lock();
  if (!session_->isOpenLocked()) return fail("nicht verbunden", ErrCode::NotConnected);
  clearSftpStatus(sftp_);
  sftp_attributes a = sftp_stat(sftp_, path.c_str());
  if (!a) return sftpError("stat", path);
  FsStat st = statFrom(a);
  sftp_attributes_free(a);
  return st;
}

Result<FsStat> SFTPConn::lstat(const std::string& path) {
  auto lock = session_->lock();
  if (!session_->isOpenLocked()) return fail("nicht verbunden", ErrCode::NotConnected);
  clearSftpStatus(sftp_);
  sftp_attributes a = sftp_lstat(sftp_, path.c_str());
  if (!a) return sftpError("lstat", path);
  FsStat st = statFrom(a);
  sftp_attributes_free(a);
  return st;
}

// Forms the whole body of a Status method: lock, connection check, status reset, then the call,
// whose negative result becomes the error.
#define OC_SFTP_CALL(op, path, call)                                                \
  do {                                                                              \
    auto lock = session_->lock();                                                   \
    if (!session_->isOpenLocked()) return fail("nicht verbunden", ErrCode::NotConnected); \
    clearSftpStatus(sftp_);                                                         \
    if ((call) < 0) return sftpError(op, path);                                     \
    return {};                                                                      \
  } while (0)

Status SFTPConn::mkdir(const std::string& path, uint32_t mode) { OC_SFTP_CALL("mkdir", path, sftp_mkdir(sftp_, path.c_str(), mode)); }
Status SFTPConn::renameRaw(const std::string& from, const std::string& to) {
  // The path part names both ends, as in "rename a b: reason".
  OC_SFTP_CALL("rename", from + " " + to, sftp_rename(sftp_, from.c_str(), to.c_str()));
}
Status SFTPConn::removeFile(const std::string& path) { OC_SFTP_CALL("remove", path, sftp_unlink(sftp_, path.c_str())); }
Status SFTPConn::removeDir(const std::string& path) { OC_SFTP_CALL("rmdir", path, sftp_rmdir(sftp_, path.c_str())); }
Status SFTPConn::chmod(const std::string& path, uint32_t mode) { OC_SFTP_CALL("chmod", path, sftp_chmod(sftp_, path.c_str(), mode)); }
Status SFTPConn::setTimes(const std::string& path, int64_t atime, int64_t mtime) {
  // Access time first, then modification time, both in whole seconds.
  struct timeval tv[2] = {{static_cast<time_t>(atime), 0}, {static_cast<time_t>(mtime), 0}};
  OC_SFTP_CALL("utimes", path, sftp_utimes(sftp_, path.c_str(), tv));
}
#undef OC_SFTP_CALL

// lstat is used so that even a dangling link at `to` counts as existing and makes the rename fail
// with Exists.
Status SFTPConn::rename(const std::string& from, const std::string& to) {
  // Servers differ on renaming onto an existing entry; ours never replaces one.
  if (lstat(to)) return fail("rename " + from + " " + to + ": File exists", ErrCode::Exists);
  return renameRaw(from, to);
}

Status SFTPConn::replace(const std::string& from, const std::string& to) {
  // Mostly nothing is there yet: then the plain rename is all it takes. It fails
  // when something is there, on the servers whose rename never replaces; on the
  // others it has replaced a file in one step, which is what is asked for.
  Status direct = renameRaw(from, to);
  if (direct) return direct;
  auto existing = lstat(to);
  // Nothing at `to`: the rename failed for another reason, and that error stands.
  if (!existing) return direct;
  if (existing->isDir()) return fail("rename " + from + " " + to + ": Ziel ist ein Ordner", ErrCode::IsDir);
  // Example with a file at `to`: it moves to the temporary name, `from` moves to `to`, then the
  // temporary is removed.
  std::string aside = tempSiblingPath(*this, to);
  OC_TRY(renameRaw(to, aside));
  if (Status s = renameRaw(from, to); !s) {
    (void)renameRaw(aside, to);
    return s;
  }
  (void)removeFile(aside);
  return {};
}

// Adds a slash only where `dir` lacks one: ("/home/u", "a") gives "/home/u/a", ("/", "a") gives
// "/a", and an empty dir also gives "/a".
std::string SFTPConn::join(std::string_view dir, std::string_view name) const {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string SFTPConn::parent(std::string_view path) const { return slashParentPath(path); }
std::string SFTPConn::clean(std::string_view path) const { return slashCleanPath(path); }

Result<std::string> SFTPConn::readLink(const std::string& path) {
  auto lock = session_->lock();
  if (!session_->isOpenLocked()) return fail("nicht verbunden", ErrCode::NotConnected);
  clearSftpStatus(sftp_);
  char* text = sftp_readlink(sftp_, path.c_str());
  if (!text) return sftpError("readlink", path);
  std::string out = text;
  ssh_string_free_char(text);
  return out;
}

// `text` is what the link points to, `path` the new link.
Status SFTPConn::symlink(const std::string& text, const std::string& path) {
  auto lock = session_->lock();
  if (!session_->isOpenLocked()) return fail("nicht verbunden", ErrCode::NotConnected);
  clearSftpStatus(sftp_);
  if (sftp_symlink(sftp_, text.c_str(), path.c_str()) < 0) return sftpError("symlink", path);
  return {};
}

// ----------------------------------------------------------------------------------
// Streams

Result<std::unique_ptr<FileReader>> SFTPConn::openRead(const std::string& path) {
  auto lock = session_->lock();
  if (!session_->isOpenLocked()) return fail("open " + path + ": nicht verbunden", ErrCode::NotConnected);
  // A transfer channel of the session's own is tried first; without one the stream works on the
  // shared channel, which own == nullptr tells it.
  sftp_session own = session_->takeTransferChannelLocked();
  sftp_session channel = own ? own : sftp_;
  clearSftpStatus(channel);
  sftp_file f = sftp_open(channel, path.c_str(), sftpOpenFlags(SftpOpen::Read), 0);
  if (!f) {
    // The error is read from the channel before it is handed back.
    Error e = sftpRequestError("open", path, session_->rawLocked(), channel);
    if (own) session_->returnTransferChannelLocked(own, true);
    return std::unexpected(e);
  }
  return makeSftpReader(session_, channel, own != nullptr, f, path);
}

// The same steps as openRead, with the caller's open flags and the verb used in its errors.
Result<std::unique_ptr<FileWriter>> SFTPConn::openWriter(const std::string& path, int flags, uint32_t mode,
                                                        const char* op) {
  auto lock = session_->lock();
  if (!session_->isOpenLocked()) return fail(std::string(op) + " " + path + ": nicht verbunden", ErrCode::NotConnected);
  sftp_session own = session_->takeTransferChannelLocked();
  sftp_session channel = own ? own : sftp_;
  clearSftpStatus(channel);
  sftp_file f = sftp_open(channel, path.c_str(), flags, mode);
  if (!f) {
    Error e = sftpRequestError(op, path, session_->rawLocked(), channel);
    if (own) session_->returnTransferChannelLocked(own, true);
    return std::unexpected(e);
  }
  return makeSftpWriter(session_, channel, own != nullptr, f, path);
}

Result<std::unique_ptr<FileWriter>> SFTPConn::openWrite(const std::string& path, uint32_t mode) {
  // Fails when the file already exists; `mode` applies only to the file it creates.
  return openWriter(path, sftpOpenFlags(SftpOpen::CreateNew), mode, "create");
}

Result<std::unique_ptr<FileWriter>> SFTPConn::openOverwrite(const std::string& path) {
  // The file must exist and is emptied; nothing is created, so the mode is 0.
  return openWriter(path, sftpOpenFlags(SftpOpen::Truncate), 0, "open");
}

// Opens for writing without creating or emptying the file and closes it at once, on the shared
// channel; the close's result is not looked at.
Status SFTPConn::checkWritable(const std::string& path) {
  auto lock = session_->lock();
  if (!session_->isOpenLocked()) return fail("open " + path + ": nicht verbunden", ErrCode::NotConnected);
  clearSftpStatus(sftp_);
  sftp_file f = sftp_open(sftp_, path.c_str(), sftpOpenFlags(SftpOpen::Write), 0);
  if (!f) return std::unexpected(sftpRequestError("open", path, session_->rawLocked(), sftp_));
  sftp_close(f);
  return {};
}

Status SFTPConn::putNewFiles(const std::function<bool(NewFile&)>& next,
                             const std::function<void(const NewFile&, const Status&)>& done, const JobControl& ctl) {
  // The batch upload takes its own transfer channel; `*this` serves it for removing temporaries.
  return putNewSftpFiles(session_, *this, next, done, ctl);
}

}  // namespace oc
