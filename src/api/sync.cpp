// One-way sync, compare, apply, plans and imports: the methods the page calls.
#include "api/bindings.h"
#include "remote/sftpclient.h"
#include "sync/flags.h"
#include "sync/plans.h"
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

}  // namespace

void registerSyncBindings(Registry& r, App& app) {
  r.add("SyncCompare", [&app](SyncParams params) {
    // Held for the whole compare: a Disconnect meanwhile closes it, never frees it.
    std::shared_ptr<SFTPConn> conn = params.ConnID.empty() ? nullptr : app.connection(params.ConnID);
    return syncCompare(conn.get(), params, [&app](int64_t count, const std::string& path) {
      app.emit("sync:scanning", ScanEvent{count, path});
    });
  }, {"params"});
  r.add("SyncCompareCancel", [] { scanCancel.store(1); });
  r.add("SyncApply", [&app](SyncParams params, std::vector<SyncAction> actions) {
    std::shared_ptr<SFTPConn> conn = params.ConnID.empty() ? nullptr : app.connection(params.ConnID);
    return syncApply(conn.get(), params, actions, [&app](const SyncProgressEvent& ev) { app.emit("sync:progress", ev); });
  }, {"params", "actions"});
  r.add("SyncCancel", [] { syncCancelled.store(1); });
  r.add("SyncRunning", [] { return syncRunning.load() != 0; });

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
