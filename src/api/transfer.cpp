#include "api/bindings.h"
#include "api/sides.h"
#include "fs/local_fs.h"
#include "remote/sftpclient.h"
#include "transfer/copyjob.h"
#include "transfer/localcopy.h"
#include "transfer/move.h"

namespace oc {

void registerTransferBindings(Registry& r, App& app) {
  r.add("CopyPreflight", [](std::vector<std::string> items, std::string destDir) { return copyPreflight(items, destDir); },
        {"items", "destDir"});
  r.add("CopyItems", [&app](CopyJob job) -> Result<std::string> {
    JobTable& jobs = app.jobs();
    if (jobs.running(JobKind::Copy)) return fail(kCopyAlreadyRunning, ErrCode::Busy);
    // Held for the whole job: a Disconnect meanwhile closes the connection, never frees it.
    std::shared_ptr<SFTPConn> srcConn = job.SrcLocal ? nullptr : app.connection(job.SrcConnID);
    std::shared_ptr<SFTPConn> dstConn = job.DstLocal ? nullptr : app.connection(job.DstConnID);
    Fs* src = job.SrcLocal ? static_cast<Fs*>(&localFs()) : srcConn.get();
    Fs* dst = job.DstLocal ? static_cast<Fs*>(&localFs()) : dstConn.get();
    OC_ASSIGN_OR_RETURN(CopyTargets targets, checkCopy(src, dst, job));
    // The job enters the table only now that every check passed.
    auto running = jobs.startAlone(JobKind::Copy, targets.destDir);
    if (!running) return fail(kCopyAlreadyRunning, ErrCode::Busy);
    return copyItems(*src, *dst, job, targets, running->control(),
                     [&app](const CopyProgressEvent& ev) { app.emit("copy:progress", ev); });
  }, {"job"});
  r.add("CopyRunning", [&app] { return app.jobs().running(JobKind::Copy); });
  r.add("CopyPause", [&app](bool paused) { app.jobs().pauseKind(JobKind::Copy, paused); }, {"paused"});
  r.add("CopyCancel", [&app] { app.jobs().stopKind(JobKind::Copy); });
  r.add("MoveInto",
        [&app](std::string connId, std::vector<std::string> items, std::string destDir, bool local) -> Result<std::string> {
          OC_ASSIGN_OR_RETURN(auto fs, sideFs(app, local, connId));
          return moveInto(*fs, local, items, destDir);
        },
        {"connId", "items", "destDir", "local"});
  r.add("LocalCopy", [](std::string source, std::string targetDir) { return localCopy(source, targetDir); },
        {"source", "targetDir"});
}

}  // namespace oc
