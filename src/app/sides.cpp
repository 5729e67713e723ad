/*
 * Maps a side to a file system: the local one, or the connection under the id; otherwise not
 * connected.
 */
#include "app/sides.h"

#include "fs/local_fs.h"
#include "remote/sftpclient.h"

namespace oc {

Result<std::shared_ptr<Fs>> sideFs(App& app, bool local, const std::string& connId) {
  // The empty deleter leaves the shared local file system alive.
  if (local) return std::shared_ptr<Fs>(&localFs(), [](Fs*) {});
  if (auto conn = app.connection(connId)) return std::shared_ptr<Fs>(std::move(conn));
  return notConnected();
}

Result<std::shared_ptr<SFTPConn>> getConn(App& app, const std::string& id) {
  if (auto conn = app.connection(id)) return conn;
  return notConnected();
}

}  // namespace oc
