// Archive extraction, local and on a server: the methods the page calls.
#include "api/bindings.h"
#include "api/sides.h"
#include "archive/extract.h"
#include "remote/sftpclient.h"

namespace oc {

void registerArchiveBindings(Registry& r, App& app) {
  r.add("ExtractArchive",
        [&app](std::string archive, std::string parent) -> Result<std::string> {
          extractCancelled.store(0);
          JobControl control{&extractCancelled, nullptr};
          return extractArchive(archive, parent, control,
                                [&app](const ExtractProgress& p) { app.emit("extract:progress", p); });
        },
        {"archive", "parent"});
  r.add("ExtractCancel", [] { extractCancelled.store(1); });
  r.add("ExtractRemoteArchive",
        [&app](std::string connId, std::string archive) -> Result<std::string> {
          OC_ASSIGN_OR_RETURN(auto conn, getConn(app, connId));
          extractCancelled.store(0);
          return extractRemoteArchive(*conn, archive, JobControl{&extractCancelled, nullptr});
        },
        {"connId", "archive"});
}

}  // namespace oc
