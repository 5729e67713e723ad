#include "transfer/remoteops.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/oserror.h"
#include "core/fileio.h"
#include "core/paths.h"
#include "core/system.h"
#include "fs/editor.h"
#include "fs/local_fs.h"
#include "transfer/transferfile.h"

namespace oc {
namespace {

constexpr auto kWatchEvery = std::chrono::milliseconds(1200);
constexpr int kIdleRounds = 3000;  // an hour without a save

int64_t modTimeNs(const std::string& path) {
  auto st = localFs().stat(path);
  if (!st) return 0;
  return st->mtime * 1000000000 + st->mtimeNs;
}

// The name of the file at `path` on `side`, when it may become part of a path on
// the other side.
Result<std::string> plainNameOf(const Fs& side, const std::string& path) {
  std::string name = lastPathElement(side.clean(path));
  if (!isPlainName(name)) return fail("ungültiger Dateiname: " + name, ErrCode::BadName);
  return name;
}

// True when `stop` was asked before the time was up.
bool sleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds d) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  return cv.wait_for(lock, stop, d, [] { return false; });
}

}  // namespace

Status downloadFile(SFTPConn& conn, const std::string& remoteFile, const std::string& localFolder) {
  OC_ASSIGN_OR_RETURN(std::string name, plainNameOf(conn, remoteFile));
  return downloadFileTo(conn, remoteFile, joinPath(localFolder, name), false, nullptr, JobControl{});
}

Status uploadFile(SFTPConn& conn, const std::string& localFile, const std::string& remoteFolder) {
  OC_ASSIGN_OR_RETURN(std::string name, plainNameOf(localFs(), localFile));
  return uploadFileTo(conn, localFile, conn.join(remoteFolder, name), false, nullptr, JobControl{});
}

Result<RemoteEdit> startRemoteEdit(SFTPConn& conn, const std::string& remoteFile) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = joinPath(tmp && *tmp ? tmp : "/tmp", "oc-edit-XXXXXX");
  if (!makeTempDir(tmpl)) return fail("mkdtemp " + tmpl + ": " + systemErrorText(errno));
  std::string remote = cleanRemotePath(remoteFile);
  if (Status s = downloadFile(conn, remote, tmpl); !s) {
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return std::unexpected(s.error());
  }
  RemoteEdit edit;
  edit.name = lastPathElement(remote);
  edit.localCopy = joinPath(tmpl, edit.name);
  edit.tempDir = tmpl;
  edit.remoteFolder = conn.parent(remote);
  // Taken before the editor opens, so that a save in its first moments is not
  // mistaken for the original.
  edit.seen = modTimeNs(edit.localCopy);
  openInEditorAsync(edit.localCopy);
  return edit;
}

void watchRemoteEdit(RemoteEdit edit, const RemoteEditHooks& hooks, std::stop_token stop) {
  bool unsaved = false;  // a change that has not reached the server
  int idle = 0;
  while (!sleepUnlessStopped(stop, kWatchEvery)) {
    auto conn = hooks.connection();
    if (!conn) break;
    int64_t now = modTimeNs(edit.localCopy);
    if (now > edit.seen) {
      edit.seen = now;
      idle = 0;
      if (uploadFile(*conn, edit.localCopy, edit.remoteFolder)) {
        unsaved = false;
        hooks.uploaded(edit.name);
      } else {
        unsaved = true;
      }
    } else if (++idle > kIdleRounds) {
      break;
    }
  }
  if (unsaved || modTimeNs(edit.localCopy) > edit.seen) {
    // Changes that never reached the server stay on disk, and the user is told where.
    hooks.kept(edit.name, edit.localCopy);
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(edit.tempDir, ec);
}

}  // namespace oc
