#include "transfer/copyjob.h"

#include <mutex>
#include <set>

#include "core/paths.h"
#include "core/text.h"
#include "fs/local_fs.h"
#include "fs/side.h"
#include "fs/tree.h"
#include "remote/sftpclient.h"
#include "transfer/copyguard.h"
#include "transfer/enumerate.h"
#include "transfer/progress.h"
#include "transfer/transferfile.h"

namespace oc {
namespace {

constexpr auto kReportEvery = std::chrono::milliseconds(300);
constexpr size_t kMaxErrorBytes = 140;

// Clears copyRunning on every way out of a job.
struct RunningFlag {
  ~RunningFlag() { copyRunning.store(0); }
};

// Counters shared by the job loop (and its progress callback) and the reporter.
struct JobCounters {
  std::atomic<int64_t> filesDone{0};
  std::atomic<int64_t> bytesDone{0};
  std::atomic<int64_t> fileBytesDone{0};
  int64_t totalFiles = 0;
  int64_t totalBytes = 0;
  std::mutex curMu;  // the current file is replaced as a whole
  std::string curName;
  int64_t curSize = 0;
};

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

std::string localPath(const std::string& p) { return cleanPath(expandHome(p)); }

std::string targetPath(bool local, const std::string& destDir, const std::string& rel) {
  return local ? joinPath(destDir, rel) : cleanRemotePath(destDir + "/" + rel);
}

CopyProgressEvent snapshot(JobCounters& c, ProgressMeter& meter) {
  CopyProgressEvent ev;
  ev.Done = c.filesDone.load();
  ev.Total = c.totalFiles;
  {
    std::lock_guard lock(c.curMu);
    ev.Name = c.curName;
    ev.FileBytesTotal = c.curSize;
  }
  ev.FileBytesDone = c.fileBytesDone.load();
  ev.BytesDone = c.bytesDone.load();
  ev.BytesTotal = c.totalBytes;
  ev.Paused = copyPaused.load() != 0;
  auto r = meter.sample(std::chrono::steady_clock::now(), ev.BytesDone, ev.BytesTotal, ev.Paused);
  ev.Mbps = r.mbps;
  ev.Eta = r.eta;
  ev.Stalled = r.stalled;
  return ev;
}

}  // namespace

bool dstExists(Fs& fs, const std::string& path) { return fs.stat(path).has_value(); }

std::string cleanCopyErr(const Error& e) {
  std::string l = lowerAscii(e.message);
  if (contains(l, "permission denied")) return "keine Berechtigung (permission denied)";
  if (contains(l, "no such file")) return "Zielordner nicht gefunden";
  if (contains(l, "no space") || contains(l, "quota")) return "kein Speicherplatz / Quota erreicht";
  if (contains(l, "read-only") || contains(l, "read only")) return "Ziel ist schreibgeschützt";
  if (contains(l, "file exists")) return "existiert bereits";
  std::string m = e.message;
  if (m.rfind("sftp: ", 0) == 0) m.erase(0, 6);
  // Cut on a character boundary: half a UTF-8 sequence would break the page's text.
  if (m.size() > kMaxErrorBytes) m = cutUtf8(m, kMaxErrorBytes) + "…";
  return m;
}

std::string copySummary(int64_t copied, int64_t skipped, int64_t failed, const std::string& lastError, bool cancelled) {
  std::string s = std::to_string(copied) + " kopiert";
  if (skipped > 0) s += ", " + std::to_string(skipped) + " übersprungen";
  if (failed > 0) s += ", " + std::to_string(failed) + " Fehler: " + lastError;
  return cancelled ? "abgebrochen — " + s : s;
}

std::string copyPreflight(const std::vector<std::string>& items, const std::string& destDir) {
  std::string dest = localPath(destDir);
  for (const auto& raw : items) {
    std::string item = localPath(raw);
    if (Status c = copyTargetConflict(item, joinPath(dest, itemName(item))); !c) return c.error().message;
  }
  return "";
}

Result<std::string> copyItems(App& app, const CopyJob& job) {
  // Tested and taken in one step: two calls racing here cannot both start a job.
  int32_t idle = 0;
  if (!copyRunning.compare_exchange_strong(idle, 1)) return fail(kCopyAlreadyRunning);
  RunningFlag running;
  // Cleared before the enumeration, so that a stop pressed while a large tree is
  // still being read ends the job instead of being forgotten.
  copyCancelled.store(0);
  copyPaused.store(0);
  const CopyCtl ctl{&copyCancelled, &copyPaused};

  std::shared_ptr<SFTPConn> srcConn, dstConn;
  if (!job.SrcLocal && !(srcConn = app.connection(job.SrcConnID))) return fail(kNotConnected, ErrCode::NotConnected);
  if (!job.DstLocal && !(dstConn = app.connection(job.DstConnID))) return fail(kNotConnected, ErrCode::NotConnected);
  if (!job.SrcLocal && !job.DstLocal) return fail(kServerToServer);
  Fs& src = job.SrcLocal ? static_cast<Fs&>(localFs()) : static_cast<Fs&>(*srcConn);
  Fs& dst = job.DstLocal ? static_cast<Fs&>(localFs()) : static_cast<Fs&>(*dstConn);

  std::vector<std::string> items;
  for (const auto& it : job.Items) items.push_back(job.SrcLocal ? localPath(it) : cleanRemotePath(it));
  std::string destDir = job.DstLocal ? localPath(job.DestDir) : cleanRemotePath(job.DestDir);

  if (job.SrcLocal && job.DstLocal) {
    for (const auto& item : items) OC_TRY(copyTargetConflict(item, joinPath(destDir, itemName(item))));
  }
  OC_TRY(checkDstWritable(job.DstLocal, dstConn.get(), destDir));

  Enumeration en;
  for (const auto& item : items) enumerateItem(src, !job.SrcLocal, item, itemName(item), en, ctl.token());
  if (en.tasks.empty() && en.badNames == 0 && !copyCancelled.load()) return std::string("0 Dateien");

  JobCounters counters;
  for (const auto& t : en.tasks) counters.totalFiles += t.isDir ? 0 : 1;
  counters.totalBytes = en.totalBytes;
  ProgressMeter meter(std::chrono::steady_clock::now());
  PeriodicReporter reporter(kReportEvery, [&] { app.emit("copy:progress", snapshot(counters, meter)); });

  int64_t copied = 0, skipped = 0, failed = en.badNames;
  Error lastError{en.badNames ? "ungültiger Name: " + en.lastBadName : ""};
  std::set<std::string> madeDirs;  // each target folder is made (or found) once per job
  auto ensureDir = [&](const std::string& path) {
    if (madeDirs.insert(path).second) (void)makeDirs(dst, path, 0755);  // failures show up in the files
  };
  const bool merge = job.Mode == "merge";
  auto progress = [&](int64_t n) {
    counters.fileBytesDone += n;
    counters.bytesDone += n;
  };

  for (const auto& t : en.tasks) {
    if (ctl.stop()) break;
    std::string target = targetPath(job.DstLocal, destDir, t.rel);
    if (t.isDir) {
      ensureDir(target);
      continue;
    }
    if (merge && dstExists(dst, target)) {
      ++skipped;
      ++counters.filesDone;
      continue;
    }
    std::string parentRel = parentPath(t.rel);
    if (parentRel != "." && parentRel != "/") ensureDir(targetPath(job.DstLocal, destDir, parentRel));
    counters.fileBytesDone = 0;
    {
      std::lock_guard lock(counters.curMu);
      counters.curName = t.rel;
      counters.curSize = t.size;
    }
    bool pipelined = t.size >= kPipelinedFrom;
    Status s = job.SrcLocal && job.DstLocal ? copyLocalToLocal(t.srcPath, target, pipelined, progress, ctl)
               : job.DstLocal              ? downloadFileTo(*srcConn, t.srcPath, target, pipelined, progress, ctl)
                                           : uploadFileTo(*dstConn, t.srcPath, target, pipelined, progress, ctl);
    if (!s && isCancelled(s.error())) break;  // neither copied nor failed; its temporary is gone
    ++counters.filesDone;
    if (s) {
      ++copied;
    } else {
      ++failed;
      lastError = s.error();
    }
  }
  reporter.finish();
  return copySummary(copied, skipped, failed, failed ? cleanCopyErr(lastError) : "", copyCancelled.load() != 0);
}

}  // namespace oc
