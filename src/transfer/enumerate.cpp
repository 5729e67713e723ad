#include "transfer/enumerate.h"

#include "core/fileio.h"
#include "fs/tree.h"

namespace oc {
namespace {

void failedEntry(Enumeration& out, Error e) {
  ++out.failed;
  out.lastError = std::move(e);
}

// The task of one entry that is not a folder; false when it cannot be copied.
void addLeaf(Fs& fs, const std::string& path, const std::string& rel, const FsStat& st, Enumeration& out) {
  if (st.isRegular()) {
    out.tasks.push_back({path, rel, st.size, false, false, {}});
    out.totalBytes += st.size;
  } else if (st.isLink()) {
    auto text = fs.readLink(path);
    if (!text) return failedEntry(out, text.error());
    out.tasks.push_back({path, rel, 0, false, true, *text});
  } else {
    // Devices, pipes and sockets have no content to copy.
    failedEntry(out, Error{"keine normale Datei: " + path, ErrCode::Io, 0});
  }
}

}  // namespace

void enumerateItem(Fs& fs, bool remote, const std::string& root, const std::string& name, Enumeration& out,
                   const JobControl& control) {
  // A local name may hold a backslash; a server's may not become a local path with one.
  bool nameOk = remote ? isPlainName(name)
                       : !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
  if (!nameOk) return failedEntry(out, Error{"ungültiger Name: " + name, ErrCode::BadName, 0});
  auto st = remote ? fs.stat(root) : fs.lstat(root);
  if (!st) return failedEntry(out, st.error());
  if (!st->isDir()) return addLeaf(fs, root, name, *st, out);

  out.tasks.push_back({"", name, 0, true, false, {}});
  WalkOptions opt;
  opt.followLinks = remote;
  opt.checkNames = remote;
  opt.control = control;
  WalkVisitor v;
  v.visit = [&](const WalkEntry& e) -> Result<WalkStep> {
    std::string rel = name + "/" + e.rel;
    if (e.st.isDir()) out.tasks.push_back({"", rel, 0, true, false, {}});
    else addLeaf(fs, e.path, rel, e.st, out);
    return WalkStep::Enter;
  };
  v.problem = [&](const std::string&, const std::string&, const Error& e) -> Status {
    failedEntry(out, e);
    return {};
  };
  (void)walkTree(fs, root, opt, v);  // a cancel ends it; the job sees the flag
}

}  // namespace oc
