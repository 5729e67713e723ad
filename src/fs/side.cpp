/*
 * Chooses a side's file system: the local disk, or the app's connection for connId.
 */
#include "fs/side.h"

#include "fs/local_fs.h"
#include "remote/sftpclient.h"

namespace oc {

Result<std::shared_ptr<Fs>> sideFs(App& app, bool local, const std::string& connId) {
  // The no-op deleter means the shared local object is never freed.
  if (local) return std::shared_ptr<Fs>(&localFs(), [](Fs*) {});
  if (auto conn = app.connection(connId)) return std::shared_ptr<Fs>(std::move(conn));
  return fail(kNotConnected, ErrCode::NotConnected);
}

}  // namespace oc
