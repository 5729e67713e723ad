/*
 * Writes one text log per sync run into a folder and prunes the oldest. writeRunLog builds the
 * text from the params and the run result, names the file after the run's UTC start second, writes
 * it owner-only, then lists the folder through runLogs and removes the oldest beyond kRunLogsKept.
 * newestRunLog uses the same listing.
 */
#include "sync/runlog.h"

#include <algorithm>
#include <ctime>

#include "core/file_writer.h"
#include "core/paths.h"
#include "fs/local_fs.h"
#include "fs/tree.h"

namespace oc {
namespace {

bool isRunLogName(const std::string& name) {
  // "sync-" and ".log" together are 9 characters, so at least one character must lie between them.
  return name.size() > 9 && name.starts_with("sync-") && name.ends_with(".log");
}

// The run logs in `folder`, oldest first (the names sort by time).
std::vector<std::string> runLogs(const std::string& folder) {
  std::vector<std::string> out;
  // A folder that cannot be listed counts as holding no logs.
  auto entries = localFs().listNoFollow(folder);
  if (!entries) return out;
  for (const auto& e : *entries)
    if (e.st.kind == FileKind::Regular && isRunLogName(e.name)) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

std::string stamp(int64_t unix, const char* format) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  // The formats used give at most 19 characters, which fit in buf.
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

}  // namespace

Result<std::string> writeRunLog(const std::string& folder, const SyncParams& params, const SyncApplyResult& run,
                                int64_t startedUnix) {
  OC_TRY(makeDirs(localFs(), folder, 0700));
  std::string text = "# " + stamp(startedUnix, "%Y-%m-%d %H:%M:%S UTC") + "  " + params.Mode + "  " + params.SrcPath +
                     " → " + params.DstPath + (params.ConnID.empty() ? "" : "  (" + params.SrcSide + ")") + "\n";
  for (const auto& line : run.LogLines) text += line + "\n";
  for (const auto& s : run.Skipped) text += "FEHLER " + s.Action + " " + s.Rel + ": " + s.Reason + "\n";
  text += "# " + run.Summary + "\n";
  // Runs within one second get a number.
  std::string base = joinPath(folder, "sync-" + stamp(startedUnix, "%Y%m%d-%H%M%S"));
  std::string path = base + ".log";
  // Tries "-2", "-3" and so on while the name is taken.
  for (int n = 2; localFs().lstat(path) && n < 1000; ++n) path = base + "-" + std::to_string(n) + ".log";
  OC_TRY(replaceFile(path, text, WriteOptions{.mode = 0600, .rule = ModeRule::Given}));
  auto logs = runLogs(folder);
  // Removes from the oldest while more than kRunLogsKept remain: with 22 logs, entries 0 and 1 go.
  // A failed removal is ignored.
  for (size_t i = 0; i + kRunLogsKept < logs.size(); ++i) (void)localFs().removeFile(joinPath(folder, logs[i]));
  return path;
}

std::string newestRunLog(const std::string& folder) {
  auto logs = runLogs(folder);
  return logs.empty() ? "" : joinPath(folder, logs.back());
}

}  // namespace oc
