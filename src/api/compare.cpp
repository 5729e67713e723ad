// Line diff, file diff, folder compare and three-way merge: the methods the page calls.
#include "api/bindings.h"
#include "api/sides.h"
#include "compare/filediff.h"
#include "compare/foldercmp.h"
#include "compare/merge3.h"
#include "compare/textload.h"
#include "core/paths.h"
#include "core/text.h"

namespace oc {

void registerCompareBindings(Registry& r, App& app) {
  using Lines = std::vector<std::string>;
  r.add("FileDiff",
        [](std::string left, std::string right) {
          FileDiffResult res = fileDiff(expandHome(left), expandHome(right));
          if (res.Error.empty()) res.Left = left, res.Right = right;
          return res;
        },
        {"leftPath", "rightPath"});
  // Beyond the local pair: the right file on the server of an open connection.
  r.add("FileDiffRemote",
        [&app](std::string connId, std::string left, std::string right) {
          auto fs = sideFs(app, false, connId);
          if (!fs) {
            FileDiffResult res;
            res.Error = fs.error().message;
            return res;
          }
          FileDiffResult res = fileDiffRemote(**fs, expandHome(left), right);
          if (res.Error.empty()) res.Left = left;
          return res;
        },
        {"connId", "leftPath", "remotePath"});
  r.add("DiffLines", [](Lines left, Lines right) { return diffRows(std::move(left), std::move(right)); }, {"leftLines", "rightLines"});
  r.add("SaveDiffSide",
        [](std::string path, Lines lines, std::string eol, bool finalNL, int64_t expectedMod) {
          return saveDiffSide(expandHome(trimSpace(path)), lines, eol, finalNL, expectedMod);
        },
        {"path", "lines", "eol", "finalNL", "expectedMod"});
  r.add("FileIsText", [](std::string path) { return fileIsText(expandHome(trimSpace(path))); }, {"path"});
  r.add("ReadTextForEdit", [](std::string path) { return readTextForEdit(expandHome(path)); }, {"path"});

  auto progress = [&app](const std::string& side, int64_t scanned, const std::string& path) {
    app.emit("cmp:progress", CmpProgressEvent{side, scanned, path});
  };
  auto pair = [](const std::string& left, const std::string& right) { return left + " ↔ " + right; };
  r.add("FolderCompare",
        [&app, progress, pair](std::string left, std::string right, std::string method, std::vector<std::string> exclude,
                               bool ignoreExt, int64_t limit) {
          FolderCompareRequest req{expandHome(trimSpace(left)), expandHome(trimSpace(right)), method, exclude, ignoreExt,
                                   limit, nullptr};
          auto job = app.jobs().start(JobKind::FolderCompare, pair(left, right));
          return folderCompare(req, progress, job.control());
        },
        {"left", "right", "method", "exclude", "ignoreExt", "limit"});
  // Beyond the local pair: the right folder on the server of an open connection.
  r.add("FolderCompareServer",
        [&app, progress, pair](std::string connId, std::string left, std::string right, std::string method,
                         std::vector<std::string> exclude, bool ignoreExt, int64_t limit) -> Result<FolderCmpResult> {
          OC_ASSIGN_OR_RETURN(auto fs, sideFs(app, false, connId));
          FolderCompareRequest req{expandHome(trimSpace(left)), trimSpace(right), method, exclude, ignoreExt, limit,
                                   fs.get()};
          auto job = app.jobs().start(JobKind::FolderCompare, pair(left, right));
          return folderCompare(req, progress, job.control());
        },
        {"connId", "left", "right", "method", "exclude", "ignoreExt", "limit"});
  r.add("FolderCompareCancel", [&app] { app.jobs().stopKind(JobKind::FolderCompare); });

  r.add("Merge3",
        [](std::string base, std::string mine, std::string theirs) {
          return merge3(expandHome(trimSpace(base)), expandHome(trimSpace(mine)), expandHome(trimSpace(theirs)));
        },
        {"basePath", "minePath", "theirsPath"});
  r.add("Merge3SuggestTarget", [](std::string mine) { return merge3SuggestTarget(expandHome(trimSpace(mine))); },
        {"minePath"});
  r.add("Merge3Save",
        [](std::string target, Lines lines, std::string eol, std::string base, std::string mine, std::string theirs) {
          auto ex = [](const std::string& p) { return expandHome(trimSpace(p)); };
          return merge3Save(ex(target), lines, eol, ex(base), ex(mine), ex(theirs));
        },
        {"target", "lines", "eol", "basePath", "minePath", "theirsPath"});
}

}  // namespace oc
