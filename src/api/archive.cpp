// Archive extraction, local and on a server: the methods the page calls.
#include "api/bindings.h"
#include "api/sides.h"
#include "archive/extract.h"
#include "remote/sftpclient.h"

namespace oc {

void registerArchiveBindings(Registry& r, App& app) {
  // Each extraction is a job of its own, named by the archive as the page gave it,
  // so that the page stops its own with StopJob; ExtractCancel stops them all.
  r.add("ExtractArchive",
        [&app](std::string archive, std::string parent) -> Result<std::string> {
          auto job = app.jobs().start(JobKind::Extract, archive);
          return extractArchive(archive, parent, job.control(),
                                [&app](const ExtractProgress& p) { app.emit("extract:progress", p); });
        },
        {"archive", "parent"});
  r.add("ExtractSpace", [](std::string archive, std::string parent) { return extractSpace(archive, parent); },
        {"archive", "parent"});
  r.add("ExtractCancel", [&app] { app.jobs().stopKind(JobKind::Extract); });
  r.add("ExtractRemoteArchive",
        [&app](std::string connId, std::string archive) -> Result<RemoteExtract> {
          OC_ASSIGN_OR_RETURN(auto conn, getConn(app, connId));
          auto job = app.jobs().start(JobKind::Extract, archive);
          return extractRemoteArchive(*conn, archive, job.control());
        },
        {"connId", "archive"});
}

}  // namespace oc
