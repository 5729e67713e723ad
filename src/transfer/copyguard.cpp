#include "transfer/copyguard.h"

#include <optional>
#include <cstdlib>
#include <vector>

#include "core/paths.h"
#include "core/system.h"
#include "core/text.h"
#include "fs/local_fs.h"

namespace oc {
namespace {

bool statSame(const std::string& a, const std::string& b) {
  auto sa = localFs().stat(a);
  if (!sa) return false;
  auto sb = localFs().stat(b);
  return sb && sa->dev == sb->dev && sa->ino == sb->ino;
}

// "key/" : what every path inside the folder with that key begins with.
std::string insidePrefix(std::string key) {
  if (!key.empty() && key.back() == '/') key.pop_back();
  return key + "/";
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// True when the folder `dir` (its device and inode) is `path` or one of its existing
// ancestors. Texts cannot tell on a file system that folds case (vfat, exfat):
// "/media/usb/data/sub" lies inside "/media/usb/Data" there.
bool insideByIdentity(const FsStat& dir, const std::string& path) {
  for (std::string p = canonPath(path);;) {
    auto st = localFs().stat(p);
    if (st && st->dev == dir.dev && st->ino == dir.ino) return true;
    std::string up = parentPath(p);
    if (up == p) return false;
    p = up;
  }
}

}  // namespace

std::string canonPath(const std::string& path) {
  std::string abs = path;
  if (!isAbsolutePath(abs)) {
    if (std::string cwd = currentDir(); !cwd.empty()) abs = joinPath(cwd, abs);
  }
  abs = cleanPath(abs);
  std::vector<std::string> tail;  // the elements that do not exist yet, last first
  std::string head = abs;
  for (;;) {
    if (auto r = resolvedPath(head)) {
      std::string out = *r;
      for (auto it = tail.rbegin(); it != tail.rend(); ++it) out = joinPath(out, *it);
      return out;
    }
    std::string up = parentPath(head);
    if (up == head) return abs;
    tail.push_back(head.substr(head.rfind('/') + 1));
    head = up;
  }
}

std::string pathKey(const std::string& path) { return toNFC(canonPath(path)); }

Status copyTargetConflict(const std::string& source, const std::string& target) {
  std::string ks = pathKey(source), kt = pathKey(target);
  if (ks == kt) return fail(kCopySameFile, ErrCode::SameFile);
  auto src = localFs().stat(source);
  if (!src) return {};
  if (statSame(source, target)) return fail(kCopySameFile, ErrCode::SameFile);
  if (src->isDir() && (startsWith(kt, insidePrefix(ks)) || insideByIdentity(*src, target)))
    return fail(kCopyIntoItself, ErrCode::SameFile);
  return {};
}

Status syncRootsConflict(const std::string& a, const std::string& b) {
  std::string ka = pathKey(a), kb = pathKey(b);
  if (ka == kb) return fail(kCopySameFile, ErrCode::SameFile);
  if (startsWith(kb, insidePrefix(ka)) || startsWith(ka, insidePrefix(kb))) return fail(kCopyIntoItself, ErrCode::SameFile);
  if (statSame(a, b)) return fail(kCopySameFile, ErrCode::SameFile);
  return {};
}

Status refuseSameFile(const std::string& source, const std::string& target) {
  if (statSame(source, target)) return fail(kCopySameFile, ErrCode::SameFile);
  return {};
}

}  // namespace oc
