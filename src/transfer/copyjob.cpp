/*
 * Copies local or remote items into a folder on the other side or the same side. checkCopy comes
 * first: it cleans the paths, refuses a server-to-server copy, a local copy onto its own source or
 * into itself, and a destination that cannot be written, and its CopyTargets feed copyItems.
 * copyItems enumerates the items into tasks and runCopy walks them in order, making folders and
 * then copying files or remaking links, while counting copied, skipped and failed entries for the
 * progress reporter and the closing summary text.
 */
#include "transfer/copyjob.h"

#include <optional>
#include <set>

#include "core/fileio.h"
#include "core/paths.h"
#include "core/text.h"
#include "fs/local_fs.h"
#include "remote/sftpclient.h"
#include "fs/tree.h"
#include "transfer/copyguard.h"
#include "transfer/enumerate.h"
#include "transfer/transferfile.h"

namespace oc {
namespace {

constexpr auto kReportEvery = std::chrono::milliseconds(300);
// Longest error message kept for the summary, in bytes; a longer one is cut at a UTF-8 boundary
// and gets an ellipsis.
constexpr size_t kMaxErrorBytes = 140;

std::string localPath(const std::string& p) { return cleanPath(expandHome(p)); }

// Local targets are joined with joinPath; remote ones are joined as text with '/' and then cleaned
// with cleanRemotePath.
std::string targetPath(bool local, const std::string& destDir, const std::string& rel) {
  return local ? joinPath(destDir, rel) : cleanRemotePath(destDir + "/" + rel);
}

CopyProgressEvent snapshot(const JobCounters& c, ProgressMeter& meter, bool paused) {
  CopyProgressEvent ev;
  ev.Paused = paused;
  fillTransferProgress(ev, c, meter, paused);
  return ev;
}

// A link made again at `target` with the source link's text. An existing entry
// there is replaced (mode replace) through a temporary link, never a folder.
Status copyLink(Fs& dst, const std::string& text, const std::string& target) {
  // lstat, so that an existing link at the target is seen as the link itself rather than as what
  // it points to.
  auto old = dst.lstat(target);
  if (!old) return dst.symlink(text, target);
  if (old->isDir()) return fail("Ziel ist ein Ordner: " + target, ErrCode::IsDir);
  // The new link is made beside the target and then swapped in, so the old entry stays until
  // replace succeeds; on failure the temporary link is removed.
  std::string temp = tempSiblingPath(dst, target);
  OC_TRY(dst.symlink(text, temp));
  if (Status s = dst.replace(temp, target); !s) {
    (void)dst.removeFile(temp);
    return s;
  }
  return {};
}

// Checks every ancestor of rel, nearest first: "a/b/c" tries "a/b", then "a". A rel without '/' is
// never under a failed folder.
bool underFailedFolder(const std::set<std::string>& failedDirs, const std::string& rel) {
  for (std::string p = rel; p.find('/') != std::string::npos;) {
    p = p.substr(0, p.rfind('/'));
    if (failedDirs.count(p)) return true;
  }
  return false;
}

}  // namespace

bool dstExists(Fs& fs, const std::string& path) { return fs.stat(path).has_value(); }

// Known error codes get a fixed text; any other error keeps its message, with a leading "sftp: "
// removed.
std::string cleanCopyErr(const Error& e) {
  switch (e.code) {
    case ErrCode::Permission: return "keine Berechtigung (permission denied)";
    case ErrCode::NotFound: return "Zielordner nicht gefunden";
    case ErrCode::NoSpace: return "kein Speicherplatz / Quota erreicht";
    case ErrCode::ReadOnly: return "Ziel ist schreibgeschützt";
    case ErrCode::Exists: return "existiert bereits";
    default: break;
  }
  std::string m = e.message;
  if (m.rfind("sftp: ", 0) == 0) m.erase(0, 6);
  // Cut on a character boundary: half a UTF-8 sequence would break the page's text.
  if (m.size() > kMaxErrorBytes) m = cutUtf8(m, kMaxErrorBytes) + "…";
  return m;
}

// For example, (3, 1, 0, "", true) gives "abgebrochen — 3 kopiert, 1 übersprungen"; the error part
// appears only when failed > 0.
std::string copySummary(int64_t copied, int64_t skipped, int64_t failed, const std::string& lastError, bool cancelled) {
  std::string s = std::to_string(copied) + " kopiert";
  if (skipped > 0) s += ", " + std::to_string(skipped) + " übersprungen";
  if (failed > 0) s += ", " + std::to_string(failed) + " Fehler: " + lastError;
  return cancelled ? "abgebrochen — " + s : s;
}

std::string copySummary(const CopyOutcome& o) {
  return copySummary(o.copied, o.skipped, o.failed, o.failed ? cleanCopyErr(o.lastError) : "", o.cancelled);
}

// Local paths only: returns the message of the first conflicting item, or an empty string when
// none conflicts.
std::string copyPreflight(const std::vector<std::string>& items, const std::string& destDir) {
  std::string dest = localPath(destDir);
  for (const auto& raw : items) {
    std::string item = localPath(raw);
    if (Status c = copyTargetConflict(item, joinPath(dest, lastPathElement(item))); !c) return c.error().message;
  }
  return "";
}

Enumeration enumerateItems(Fs& src, bool srcLocal, const std::vector<std::string>& items, const JobControl& ctl) {
  Enumeration en;
  for (const auto& item : items) enumerateItem(src, !srcLocal, item, lastPathElement(item), en, ctl);
  return en;
}

// The outcome starts with the enumeration's failures; the file total counts every task that is not
// a folder, links included.
CopyOutcome runCopy(const Enumeration& en, Fs& src, bool srcLocal, Fs& dst, bool dstLocal, const std::string& destDir,
                    bool merge, const JobControl& ctl, const CopyProgressSink& sink) {
  CopyOutcome o;
  o.failed = en.failed;
  o.lastError = en.lastError;
  JobCounters counters;
  for (const auto& t : en.tasks) counters.totalFiles += t.isDir ? 0 : 1;
  counters.totalBytes = en.totalBytes;
  ProgressMeter meter(std::chrono::steady_clock::now());
  std::optional<PeriodicReporter> reporter;
  if (sink) reporter.emplace(kReportEvery, [&] { sink(snapshot(counters, meter, ctl.paused())); });

  std::set<std::string> madeDirs;    // each target folder is made (or found) once per job
  std::set<std::string> failedDirs;  // rel of folders that could not be made: their content is not tried
  auto fileFailed = [&](Error e) {
    ++o.failed;
    o.lastError = std::move(e);
    ++counters.filesDone;
  };
  auto progress = [&](int64_t n) { counters.addBytes(n); };

  for (const auto& t : en.tasks) {
    if (ctl.stop()) break;
    std::string target = targetPath(dstLocal, destDir, t.rel);
    // Content of a folder that could not be made is not tried: each file there counts as failed
    // and done with the latest error, and folders are skipped without a count.
    if (underFailedFolder(failedDirs, t.rel)) {
      if (!t.isDir) fileFailed(o.lastError);
      continue;
    }
    if (t.isDir) {
      if (!madeDirs.insert(target).second) continue;
      if (auto st = dst.stat(target); st && !st->isDir()) {
        // A file where the folder goes is never replaced by it.
        failedDirs.insert(t.rel);
        ++o.failed;
        o.lastError = Error{"Ziel ist eine Datei: " + target, ErrCode::NotDir, 0};
      } else if (Status made = makeDirs(dst, target, 0755); !made) {
        failedDirs.insert(t.rel);
        ++o.failed;
        o.lastError = made.error();
      }
      continue;
    }
    // In merge mode an existing target is skipped; a link is also tested with lstat, because stat
    // follows links and misses one that points nowhere.
    if (merge && (dstExists(dst, target) || (t.isLink && dst.lstat(target)))) {
      ++o.skipped;
      ++counters.filesDone;
      continue;
    }
    std::string parentRel = slashParentPath(t.rel);
    // The file's parent folder is made if this job has not made it yet; a failure is ignored here
    // because writing the file then fails and is counted.
    if (parentRel != "." && parentRel != "/") {
      std::string parent = targetPath(dstLocal, destDir, parentRel);
      if (madeDirs.insert(parent).second) (void)makeDirs(dst, parent, 0755);  // a failure shows in the file
    }
    counters.startFile(t.rel, t.size);
    Status s;
    if (t.isLink) {
      s = copyLink(dst, t.linkText, target);
    } else {
      // Files of kPipelinedFrom bytes or more are copied pipelined.
      bool pipelined = t.size >= kPipelinedFrom;
      s = srcLocal && dstLocal ? copyLocalToLocal(t.srcPath, target, pipelined, progress, ctl)
                               : transferFile(src, t.srcPath, dst, target, pipelined, progress, ctl);
    }
    if (!s && isCancelled(s.error())) break;  // neither copied nor failed; its temporary is gone
    if (s) {
      ++o.copied;
      ++counters.filesDone;
    } else {
      fileFailed(s.error());
    }
  }
  // finish() runs after the loop; cancelled comes from the control, so a stop that ends the loop
  // early is reported as such.
  if (reporter) reporter->finish();
  o.cancelled = ctl.cancelled();
  return o;
}

Result<CopyTargets> checkCopy(Fs* src, Fs* dst, const CopyJob& job) {
  if (!src || !dst) return notConnected();
  if (!job.SrcLocal && !job.DstLocal) return fail(kServerToServer);

  CopyTargets t;
  for (const auto& it : job.Items) t.items.push_back(job.SrcLocal ? localPath(it) : cleanRemotePath(it));
  t.destDir = job.DstLocal ? localPath(job.DestDir) : cleanRemotePath(job.DestDir);
  // The self-copy guard runs only when both sides are local, since it compares local paths and
  // inodes.
  if (job.SrcLocal && job.DstLocal) {
    for (const auto& item : t.items) OC_TRY(copyTargetConflict(item, joinPath(t.destDir, lastPathElement(item))));
  }
  OC_TRY(checkDstWritable(dst, t.destDir));
  return t;
}

std::string copyItems(Fs& src, Fs& dst, const CopyJob& job, const CopyTargets& targets, const JobControl& ctl,
                      const CopyProgressSink& sink) {
  Enumeration en = enumerateItems(src, job.SrcLocal, targets.items, ctl);
  // Nothing to do and nothing that failed: no event, just the word.
  if (en.tasks.empty() && en.failed == 0 && !ctl.cancelled()) return "0 Dateien";
  // Any mode other than "merge" copies over existing targets.
  return copySummary(
      runCopy(en, src, job.SrcLocal, dst, job.DstLocal, targets.destDir, job.Mode == "merge", ctl, sink));
}

}  // namespace oc
