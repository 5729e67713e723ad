// One-way sync, compare, apply, plans and imports: the methods the page calls.
#include <ctime>

#include "api/bindings.h"
#include "remote/sftpclient.h"
#include "core/config.h"
#include "sync/plans.h"
#include "sync/runlog.h"
#include "sync/syncapply.h"
#include "sync/synccompare.h"

namespace oc {

namespace {

// The scan count of "sync:scanning".
struct ScanEvent {
  int64_t Count = 0;
  std::string Path;

  static constexpr const char* tsName = "SyncScanning";
  static constexpr auto fields = std::make_tuple(field("count", &ScanEvent::Count), field("path", &ScanEvent::Path));
};

// The folder pair a sync or sync compare works on, as its job's subject.
std::string folderPair(const SyncParams& p) { return p.SrcPath + " → " + p.DstPath; }

}  // namespace

void registerSyncBindings(Registry& r, App& app) {
  r.add("SyncCompare", [&app](SyncParams params) {
    // Held for the whole compare: a Disconnect meanwhile closes it, never frees it.
    std::shared_ptr<SFTPConn> conn = params.ConnID.empty() ? nullptr : app.connection(params.ConnID);
    auto job = app.jobs().start(JobKind::SyncCompare, folderPair(params));
    return syncCompare(
        conn.get(), params,
        [&app](int64_t count, const std::string& path) { app.emit("sync:scanning", ScanEvent{count, path}); },
        job.control());
  }, {"params"});
  r.add("SyncCompareCancel", [&app] { app.jobs().stopKind(JobKind::SyncCompare); });
  r.add("SyncApply", [&app](SyncParams params, std::vector<SyncAction> actions) -> Result<SyncApplyResult> {
    std::shared_ptr<SFTPConn> conn = params.ConnID.empty() ? nullptr : app.connection(params.ConnID);
    if (!params.ConnID.empty() && !conn) return notConnected();
    // One run at a time; the run holds its place in the table through its own checks.
    auto job = app.jobs().startAlone(JobKind::Sync, folderPair(params));
    if (!job) return fail(kSyncAlreadyRunning, ErrCode::Busy);
    const int64_t started = static_cast<int64_t>(std::time(nullptr));
    auto r = syncApply(conn.get(), params, actions,
                       [&app](const SyncProgressEvent& ev) { app.emit("sync:progress", ev); }, job->control());
    if (r)
      if (auto log = writeRunLog(configFile("sync-logs"), params, *r, started)) r->Log = *log;
    return r;
  }, {"params", "actions"});
  r.add("SyncLastLog", [] { return newestRunLog(configFile("sync-logs")); });
  r.add("SyncCancel", [&app] { app.jobs().stopKind(JobKind::Sync); });
  r.add("SyncRunning", [&app] { return app.jobs().running(JobKind::Sync); });

  r.add("GetSyncPlans", [] { return getSyncPlans(); });
  r.add("SetSyncPlans", [](std::string json) { return setSyncPlans(json); }, {"json"});
  auto pick = [&app](PickRequest request) -> Result<std::string> {
    ShellHost* shell = app.shell();
    if (!shell) return fail("kein Dialog verfügbar");
    return shell->pick(request);
  };
  using Kind = PickRequest::Kind;
  r.add("PickFFSFile", [pick] {
    return pick({Kind::OpenFile, "FreeFileSync-Profil wählen", "",
                 {{"FreeFileSync (*.ffs_gui, *.ffs_batch)", "*.ffs_gui;*.ffs_batch"}}});
  });
  r.add("PickFFSDir", [pick] { return pick({Kind::Folder, "FreeFileSync-Profile: Ordner wählen", "", {}}); });
  r.add("PickCCCFile", [pick] {
    return pick({Kind::OpenFile, "Carbon-Copy-Cloner-Aufgabe wählen", "", {{"Carbon Copy Cloner (*.ccctask)", "*.ccctask"}}});
  });
  r.add("ImportFFS", [](std::string path) { return importFFS(path); }, {"path"});
  r.add("ImportCCC", [](std::string path) { return importCCC(path); }, {"path"});
}

}  // namespace oc
