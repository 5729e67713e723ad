// What a server pane does on its connection: list, rename, delete, create,
// change permissions, transfer single files, and edit a file in a local editor
// with every save written back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "fs/listing.h"
#include "fs/localops.h"
#include "remote/sftpclient.h"

namespace oc {

// The open connection of `id`, or "nicht verbunden".
Result<std::shared_ptr<SFTPConn>> getConn(App& app, const std::string& id);

// Applies `mode` to the tree below `path`, each folder's content before the folder
// itself, following links to folders but never into a folder already visited.
Status chmodRemoteAll(SFTPConn& conn, const std::string& path, const ModeChange& change);
// The same for the path alone.
Status chmodRemote(SFTPConn& conn, const std::string& path, const ModeChange& change);

// Copies a remote file into a local folder, or a local file into a remote folder,
// under its own name. The bytes go to a temporary sibling that replaces the target
// only when complete, so a failure never leaves a truncated file in its place.
Status downloadFile(SFTPConn& conn, const std::string& remoteFile, const std::string& localFolder);
Status uploadFile(SFTPConn& conn, const std::string& localFile, const std::string& remoteFolder);

// Downloads into a fresh "oc-edit-" folder, opens the editor and starts the
// watcher that uploads every save ("edit:uploaded"). The watcher ends with the
// connection or after an hour without a save.
Status editRemote(App& app, const std::string& id, const std::string& remoteFile);

}  // namespace oc
