#include "api/sides.h"

#include "fs/local_fs.h"
#include "remote/sftpclient.h"

namespace oc {

Result<std::shared_ptr<Fs>> sideFs(App& app, bool local, const std::string& connId) {
  if (local) return std::shared_ptr<Fs>(&localFs(), [](Fs*) {});
  if (auto conn = app.connection(connId)) return std::shared_ptr<Fs>(std::move(conn));
  return notConnected();
}

Result<std::shared_ptr<SFTPConn>> getConn(App& app, const std::string& id) {
  if (auto conn = app.connection(id)) return conn;
  return notConnected();
}

Result<MediaSide> mediaSide(App& app, const std::string& connId, bool local) {
  const bool onDisk = local || connId.empty();
  OC_ASSIGN_OR_RETURN(auto fs, sideFs(app, onDisk, connId));
  MediaSide side{std::move(fs), onDisk, "local"};
  if (!onDisk) {
    auto conn = app.connection(connId);
    side.scope = "remote:" + (conn && !conn->remoteAddress().empty() ? conn->remoteAddress() : connId);
  }
  return side;
}

}  // namespace oc
