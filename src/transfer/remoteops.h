// What a server pane does on its connection beyond the plain Fs calls: transfer
// single files, and edit a file in a local editor with every save written back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/error.h"
#include "remote/sftpclient.h"

namespace oc {

// Copies a remote file into a local folder, or a local file into a remote folder,
// under its own name, through the copy engine's transfer primitives: the bytes go
// to a temporary sibling that replaces the target only when complete, a folder of
// that name is never replaced, a replaced file keeps its permissions.
Status downloadFile(SFTPConn& conn, const std::string& remoteFile, const std::string& localFolder);
Status uploadFile(SFTPConn& conn, const std::string& localFile, const std::string& remoteFolder);

// One file being edited locally: its copy in a fresh "oc-edit-" folder.
struct RemoteEdit {
  std::string localCopy;
  std::string tempDir;
  std::string remoteFolder;
  std::string name;
  int64_t seen = 0;  // the copy's time when the editor was opened
};

// Downloads the file into a fresh "oc-edit-" folder and opens the editor.
Result<RemoteEdit> startRemoteEdit(SFTPConn& conn, const std::string& remoteFile);

// What the watcher needs from its surroundings: the connection while it is open
// (null once closed), and where to tell about uploads and kept copies.
struct RemoteEditHooks {
  std::function<std::shared_ptr<SFTPConn>()> connection;
  std::function<void(const std::string& name)> uploaded;
  std::function<void(const std::string& name, const std::string& path)> kept;
};

// Every 1.2 s uploads the copy when it changed. Ends when the connection closes,
// after an hour without a save, or when `stop` is asked; a copy holding changes
// that never reached the server is kept (and told about), else its folder goes.
void watchRemoteEdit(RemoteEdit edit, const RemoteEditHooks& hooks, std::stop_token stop);

}  // namespace oc
