// Which file system a call works on: the local disk, or the server behind an open
// connection. Code written against Fs takes what this answers.
#pragma once

#include <memory>
#include <string>

#include "app/app.h"
#include "core/error.h"
#include "fs/fs.h"
#include "media/preview.h"

namespace oc {

class SFTPConn;

// The local disk (the connection id is ignored), or the connection's server.
Result<std::shared_ptr<Fs>> sideFs(App& app, bool local, const std::string& connId);

// The open connection of `id`, or "nicht verbunden".
Result<std::shared_ptr<SFTPConn>> getConn(App& app, const std::string& id);

// The side of a pane's previews and thumbnails: the local disk for a local pane or
// an empty id, else the open connection, named in the central cache by its address.
Result<MediaSide> mediaSide(App& app, const std::string& connId, bool local);

}  // namespace oc
