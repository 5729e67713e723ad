/*
 * Provides an in-memory file tree with fault injection for tests. Every counted operation first
 * passes hit(), which numbers the calls per FsOp, can hold a call until release() or a timeout,
 * and fires failures scheduled for a given call number. Only after that does the operation change
 * the tree under treeMu_, using locate() to resolve the path and its links. Readers and writers
 * keep the node they opened and route their reads, writes and closes back through hit(). faultMu_
 * guards the counters and treeMu_ guards the tree, and hit() runs before treeMu_ is taken.
 */
#include "support/fault_fs.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "core/oserror.h"
#include "core/paths.h"
#include "fs/local_fs.h"

namespace oc::testing {

// Files, folders and links all share this node type. Children sit in a map ordered by name, and
// the nodes are shared pointers, so an open reader or writer keeps a node alive after it has been
// removed.
struct FaultFs::Node {
  FileKind kind = FileKind::Regular;
  uint32_t perm = 0644;
  int64_t mtime = 0;
  uint64_t ino = 0;
  std::string data;  // a file's bytes or a link's text
  std::map<std::string, NodePtr> children;
};

// Where a path leads: the folder that holds the last element, its name there, and
// the entry (null when the name is free). The root has no folder.
struct FaultFs::Place {
  // Null only when the path resolves to the root itself.
  NodePtr dir;
  std::string name;
  NodePtr node;
  std::string path;  // absolute, every link resolved
};

namespace {

// locate() fails with ELOOP once it has expanded more than this many links while resolving a
// single path.
constexpr int kMaxLinkHops = 40;
constexpr uint64_t kDevice = 1;

// Turns the scheduled ErrCode into an errno for osError's message. Codes without a match become
// EIO, and hit() then puts the requested code back on the Error.
int errnoFor(ErrCode code) {
  switch (code) {
    case ErrCode::NotFound: return ENOENT;
    case ErrCode::Exists: return EEXIST;
    case ErrCode::Permission: return EACCES;
    case ErrCode::NoSpace: return ENOSPC;
    case ErrCode::ReadOnly: return EROFS;
    case ErrCode::IsDir: return EISDIR;
    case ErrCode::NotDir: return ENOTDIR;
    case ErrCode::NotEmpty: return ENOTEMPTY;
    default: return EIO;
  }
}

// The path's elements without "" and ".", in order.
std::vector<std::string> elements(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  // The loop runs up to start == size so the last element is taken too. For example "/a//./b/"
  // gives {"a","b"}, while ".." is kept for locate() to handle.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view el = path.substr(start, slash - start);
    if (!el.empty() && el != ".") out.emplace_back(el);
    start = slash + 1;
  }
  return out;
}

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

FsStat statOf(const FaultFs::Node& n) {
  FsStat st;
  st.kind = n.kind;
  // Folders always report a size of 4096. Files and links report the length of their data.
  st.size = n.kind == FileKind::Dir ? 4096 : static_cast<int64_t>(n.data.size());
  st.perm = n.perm;
  st.mtime = n.mtime;
  st.dev = kDevice;
  st.ino = n.ino;
  return st;
}

std::unexpected<Error> osFail(std::string_view op, const std::string& path, int err) {
  return std::unexpected(osError(op, path, err));
}

}  // namespace

std::string_view fsOpName(FsOp op) {
  switch (op) {
    case FsOp::OpenRead: return "openRead";
    case FsOp::Read: return "read";
    case FsOp::OpenWrite: return "openWrite";
    case FsOp::Write: return "write";
    case FsOp::Close: return "close";
    case FsOp::Rename: return "rename";
    case FsOp::Replace: return "replace";
    case FsOp::Mkdir: return "mkdir";
    case FsOp::Remove: return "remove";
    case FsOp::Chmod: return "chmod";
    case FsOp::Symlink: return "symlink";
    case FsOp::SetTimes: return "setTimes";
  }
  // Reached only for a value outside the listed FsOps.
  return "?";
}

// Reads the node's live bytes from its own offset, so writes made after the open are visible, and
// each read passes hit(Read) first.
class FaultReader : public FileReader {
 public:
  FaultReader(FaultFs& fs, FaultFs::NodePtr node, std::string path)
      : fs_(fs), node_(std::move(node)), path_(std::move(path)) {}
  Result<size_t> read(char* buf, size_t cap) override {
    if (auto e = fs_.hit(FsOp::Read, "read", path_)) return std::unexpected(*e);
    std::lock_guard lock(fs_.treeMu_);
    // An offset at or past the end reads 0 bytes, which is end of file.
    size_t n = offset_ < node_->data.size() ? std::min(cap, node_->data.size() - offset_) : 0;
    node_->data.copy(buf, n, offset_);
    offset_ += n;
    return n;
  }

 private:
  FaultFs& fs_;
  FaultFs::NodePtr node_;
  std::string path_;
  size_t offset_ = 0;
};

class FaultWriter : public FileWriter {
 public:
  FaultWriter(FaultFs& fs, FaultFs::NodePtr node, std::string path)
      : fs_(fs), node_(std::move(node)), path_(std::move(path)) {}
  Status write(const char* data, size_t n) override {
    // Once closed, write and close fail with EBADF without going through hit(), so those calls are
    // not counted.
    if (closed_) return osFail("write", path_, EBADF);
    return fs_.write(node_, path_, data, n);
  }
  Status close() override {
    if (closed_) return osFail("close", path_, EBADF);
    closed_ = true;
    return fs_.close(node_, path_);
  }

 private:
  FaultFs& fs_;
  FaultFs::NodePtr node_;
  std::string path_;
  bool closed_ = false;
};

FaultFs::FaultFs() : root_(std::make_shared<Node>()) {
  root_->kind = FileKind::Dir;
  root_->perm = 0755;
  root_->ino = 1;
  root_->mtime = now();
}

// Clears the stalls and wakes every call held in hit() before the tree goes away.
FaultFs::~FaultFs() { release(); }

// --- faults ---

void FaultFs::failNth(FsOp op, int n, ErrCode code) {
  // n counts from the calls already made. With 3 calls so far, n = 2 schedules the failure for
  // call 5, the second call from now. Several failures can be queued for the same op.
  std::lock_guard lock(faultMu_);
  failures_[op].push_back({calls_[op] + n, code});
}

void FaultFs::noSpaceAfter(int64_t bytes) {
  std::lock_guard lock(faultMu_);
  // Sets the byte budget that write() draws from. Until this is called, freeSpace() reports an Io
  // error.
  spaceLeft_ = bytes;
}

Result<int64_t> FaultFs::freeSpace(const std::string& path) {
  std::lock_guard lock(faultMu_);
  if (!spaceLeft_) return fail("freier Platz unbekannt: " + path, ErrCode::Io);
  return *spaceLeft_;
}

void FaultFs::stall(FsOp op, std::chrono::milliseconds timeout) {
  std::lock_guard lock(faultMu_);
  // Replaces any earlier timeout for the op, and stays in force until release().
  stalls_[op] = timeout;
}

void FaultFs::release() {
  std::lock_guard lock(faultMu_);
  stalls_.clear();
  // Bumping releases_ wakes every call held at that moment. Clearing the stalls keeps later calls
  // from being held.
  ++releases_;
  faultCv_.notify_all();
}

bool FaultFs::waitStalled(FsOp op, std::chrono::milliseconds limit) {
  std::unique_lock lock(faultMu_);
  // True once at least one call of op is held inside hit(), so a test can act while that call
  // blocks.
  return faultCv_.wait_for(lock, limit, [&] { return held_[op] > 0; });
}

int FaultFs::calls(FsOp op) const {
  std::lock_guard lock(faultMu_);
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

int FaultFs::fired() const {
  std::lock_guard lock(faultMu_);
  return fired_;
}

std::optional<Error> FaultFs::hit(FsOp op, std::string_view what, const std::string& path) {
  std::unique_lock lock(faultMu_);
  // Every call is counted before any stall or failure, so call numbers also include calls that
  // fail.
  int call = ++calls_[op];
  if (auto s = stalls_.find(op); s != stalls_.end()) {
    // Waits for releases_ to change rather than for stalls_ to empty, so a release counts even if
    // the op is stalled again right after.
    uint64_t seen = releases_;
    ++held_[op];
    // Wakes waitStalled(), which is waiting for held_ to rise.
    faultCv_.notify_all();
    bool released = faultCv_.wait_for(lock, s->second, [&] { return releases_ != seen; });
    --held_[op];
    if (!released) {
      ++fired_;
      // A stall that times out counts as fired and ends the call with ETIMEDOUT before the
      // scheduled failures are checked.
      return osError(what, path, ETIMEDOUT);
    }
  }
  auto& list = failures_[op];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->at != call) continue;
    ErrCode code = it->code;
    // A scheduled failure fires once and is removed.
    list.erase(it);
    ++fired_;
    Error e = osError(what, path, errnoFor(code));
    e.code = code;
    return e;
  }
  return std::nullopt;
}

// --- the tree ---

Result<FaultFs::Place> FaultFs::locate(std::string_view op, const std::string& path, bool followLast) const {
  if (!isAbsolutePath(path)) return osFail(op, path, EINVAL);
  std::vector<std::string> todo = elements(path);
  std::reverse(todo.begin(), todo.end());
  std::vector<std::pair<std::string, NodePtr>> stack{{"", root_}};
  auto pathOf = [&stack] {
    std::string p;
    for (size_t i = 1; i < stack.size(); ++i) p += "/" + stack[i].first;
    return p.empty() ? std::string("/") : p;
  };
  int hops = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.back());
    todo.pop_back();
    if (name == "..") {
      if (stack.size() > 1) stack.pop_back();
      continue;
    }
    const NodePtr& dir = stack.back().second;
    if (dir->kind != FileKind::Dir) return osFail(op, path, ENOTDIR);
    const bool last = todo.empty();
    auto it = dir->children.find(name);
    if (it == dir->children.end()) {
      // A missing middle element is ENOENT. A missing last element returns a Place with a null
      // node, which lets the creating calls add it.
      if (!last) return osFail(op, path, ENOENT);
      std::string parent = pathOf();
      return Place{dir, name, nullptr, parent == "/" ? "/" + name : parent + "/" + name};
    }
    const NodePtr& node = it->second;
    // Links in the middle are always followed, but the last one only when followLast is set. For
    // example, /a/l with l -> ../b queues "..", "b" in front, pops a and ends at /b.
    if (node->kind == FileKind::Link && (!last || followLast)) {
      if (++hops > kMaxLinkHops) return osFail(op, path, ELOOP);
      // An absolute target starts again from the root. A relative target continues in the folder
      // that holds the link, which itself is not pushed.
      if (isAbsolutePath(node->data)) stack.resize(1);
      std::vector<std::string> text = elements(node->data);
      todo.insert(todo.end(), text.rbegin(), text.rend());
      continue;
    }
    stack.emplace_back(name, node);
    if (last) break;
  }
  // For "/" the loop never runs, so the result is the root with a null dir and the path "/".
  NodePtr node = stack.back().second;
  std::string name = stack.back().first;
  NodePtr dir = stack.size() > 1 ? stack[stack.size() - 2].second : nullptr;
  return Place{dir, name, node, pathOf()};
}

void FaultFs::putFile(const std::string& path, const std::string& data, uint32_t perm) {
  // putDir takes treeMu_ itself, so it must run before this lock: std::mutex is not recursive.
  putDir(parentPath(path));
  std::lock_guard lock(treeMu_);
  auto at = locate("put", path, true);
  // A failed lookup, or the root as target, is silently ignored. An existing entry is replaced by
  // a fresh node with a new ino.
  if (!at || !at->dir) return;
  auto node = std::make_shared<Node>();
  node->perm = perm;
  node->mtime = now();
  node->ino = nextIno_++;
  node->data = data;
  at->dir->children[at->name] = node;
}

void FaultFs::putDir(const std::string& path) {
  std::lock_guard lock(treeMu_);
  NodePtr dir = root_;
  // Walks the literal names without following links, creating each missing one as a 0755 folder
  // and keeping existing entries.
  for (const auto& name : elements(path)) {
    NodePtr& child = dir->children[name];
    if (!child) {
      child = std::make_shared<Node>();
      child->kind = FileKind::Dir;
      child->perm = 0755;
      child->mtime = now();
      child->ino = nextIno_++;
    }
    dir = child;
  }
}

std::optional<std::string> FaultFs::fileData(const std::string& path) const {
  std::lock_guard lock(treeMu_);
  auto at = locate("read", path, true);
  // Follows links and only returns data for regular files, otherwise nullopt.
  if (!at || !at->node || at->node->kind != FileKind::Regular) return std::nullopt;
  return at->node->data;
}

// Keys are absolute paths. Values are "d" for a folder, "l <target>" for a link and "f <bytes>"
// for a file, for example {"/a":"d","/a/x":"f hi"}. Links are not followed.
std::map<std::string, std::string> FaultFs::snapshot() const {
  std::lock_guard lock(treeMu_);
  std::map<std::string, std::string> out;
  // The generic lambda receives itself as self so that it can recurse.
  auto walk = [&](auto& self, const Node& dir, const std::string& prefix) -> void {
    for (const auto& [name, node] : dir.children) {
      std::string path = prefix + "/" + name;
      switch (node->kind) {
        case FileKind::Dir:
          out[path] = "d";
          self(self, *node, path);
          break;
        case FileKind::Link: out[path] = "l " + node->data; break;
        default: out[path] = "f " + node->data; break;
      }
    }
  };
  walk(walk, *root_, "");
  return out;
}

// --- Fs ---

Result<std::vector<FsEntry>> FaultFs::list(const std::string& dir) {
  std::lock_guard lock(treeMu_);
  OC_ASSIGN_OR_RETURN(Place at, locate("open", dir, true));
  if (!at.node) return osFail("open", dir, ENOENT);
  if (at.node->kind != FileKind::Dir) return osFail("open", dir, ENOTDIR);
  std::vector<FsEntry> out;
  for (const auto& [name, node] : at.node->children) out.push_back({name, statOf(*node)});  // a map: sorted by bytes
  return out;
}

Result<std::vector<FsEntry>> FaultFs::listNoFollow(const std::string& dir) {
  {
    std::lock_guard lock(treeMu_);
    OC_ASSIGN_OR_RETURN(Place at, locate("open", dir, false));
    // The last element must not be a link. The lock is dropped before list() because list() takes
    // it again.
    if (at.node && at.node->kind == FileKind::Link) return osFail("open", dir, ELOOP);
  }
  return list(dir);
}

Result<FsStat> FaultFs::stat(const std::string& path) {
  std::lock_guard lock(treeMu_);
  OC_ASSIGN_OR_RETURN(Place at, locate("stat", path, true));
  if (!at.node) return osFail("stat", path, ENOENT);
  return statOf(*at.node);
}

Result<FsStat> FaultFs::lstat(const std::string& path) {
  std::lock_guard lock(treeMu_);
  OC_ASSIGN_OR_RETURN(Place at, locate("lstat", path, false));
  if (!at.node) return osFail("lstat", path, ENOENT);
  return statOf(*at.node);
}

Status FaultFs::mkdir(const std::string& path, uint32_t mode) {
  if (auto e = hit(FsOp::Mkdir, "mkdir", path)) return std::unexpected(*e);
  std::lock_guard lock(treeMu_);
  // The last element is not followed, so any existing entry, even a dangling link, gives EEXIST,
  // and so does the root.
  OC_ASSIGN_OR_RETURN(Place at, locate("mkdir", path, false));
  if (at.node) return osFail("mkdir", path, EEXIST);
  auto node = std::make_shared<Node>();
  node->kind = FileKind::Dir;
  node->perm = mode & 07777;
  node->mtime = now();
  node->ino = nextIno_++;
  at.dir->children[at.name] = node;
  return {};
}

Status FaultFs::moveEntry(std::string_view op, const std::string& from, const std::string& to, bool mayReplace) {
  std::lock_guard lock(treeMu_);
  // Neither side follows its last link, so a link is moved as itself. The node keeps its ino and
  // data.
  OC_ASSIGN_OR_RETURN(Place src, locate(op, from, false));
  OC_ASSIGN_OR_RETURN(Place dst, locate(op, to, false));
  auto failWith = [&](int err) { return std::unexpected(osError(op, from, to, err)); };
  if (!src.node) return failWith(ENOENT);
  // The root cannot be moved, nor can anything be moved onto it.
  if (!src.dir || !dst.dir) return failWith(EBUSY);
  // When both names lead to the same node, this succeeds and changes nothing.
  if (src.node == dst.node) return {};
  // A folder cannot go below itself.
  if (src.node->kind == FileKind::Dir && (dst.path + "/").starts_with(src.path + "/")) return failWith(EINVAL);
  if (dst.node) {
    if (!mayReplace) return failWith(EEXIST);
    const bool srcDir = src.node->kind == FileKind::Dir, dstDir = dst.node->kind == FileKind::Dir;
    if (dstDir && !srcDir) return failWith(EISDIR);
    if (srcDir && !dstDir) return failWith(ENOTDIR);
    if (dstDir && !dst.node->children.empty()) return failWith(ENOTEMPTY);
  }
  NodePtr node = src.node;
  src.dir->children.erase(src.name);
  dst.dir->children[dst.name] = node;
  return {};
}

Status FaultFs::rename(const std::string& from, const std::string& to) {
  if (auto e = hit(FsOp::Rename, "rename", from + " " + to)) return std::unexpected(*e);
  return moveEntry("rename", from, to, false);
}

Status FaultFs::replace(const std::string& from, const std::string& to) {
  // Counted under Replace, separately from rename(), but the error text still says rename.
  if (auto e = hit(FsOp::Replace, "rename", from + " " + to)) return std::unexpected(*e);
  return moveEntry("rename", from, to, true);
}

Status FaultFs::removeFile(const std::string& path) {
  if (auto e = hit(FsOp::Remove, "remove", path)) return std::unexpected(*e);
  std::lock_guard lock(treeMu_);
  OC_ASSIGN_OR_RETURN(Place at, locate("remove", path, false));
  if (!at.node) return osFail("remove", path, ENOENT);
  // A link is removed as itself, and folders are refused with EISDIR. Files and folders share the
  // Remove counter.
  if (at.node->kind == FileKind::Dir) return osFail("remove", path, EISDIR);
  at.dir->children.erase(at.name);
  return {};
}

Status FaultFs::removeDir(const std::string& path) {
  if (auto e = hit(FsOp::Remove, "remove", path)) return std::unexpected(*e);
  std::lock_guard lock(treeMu_);
  OC_ASSIGN_OR_RETURN(Place at, locate("remove", path, false));
  if (!at.node) return osFail("remove", path, ENOENT);
  if (at.node->kind != FileKind::Dir) return osFail("remove", path, ENOTDIR);
  // The root has no parent folder and gives EBUSY.
  if (!at.dir) return osFail("remove", path, EBUSY);
  if (!at.node->children.empty()) return osFail("remove", path, ENOTEMPTY);
  at.dir->children.erase(at.name);
  return {};
}

Status FaultFs::chmod(const std::string& path, uint32_t mode) {
  if (auto e = hit(FsOp::Chmod, "chmod", path)) return std::unexpected(*e);
  std::lock_guard lock(treeMu_);
  OC_ASSIGN_OR_RETURN(Place at, locate("chmod", path, true));
  if (!at.node) return osFail("chmod", path, ENOENT);
  // Follows links, so the target's mode changes. Only the low 12 bits are kept.
  at.node->perm = mode & 07777;
  return {};
}

Status FaultFs::chmodNoFollow(const std::string& path, uint32_t mode) {
  if (auto e = hit(FsOp::Chmod, "chmod", path)) return std::unexpected(*e);
  std::lock_guard lock(treeMu_);
  OC_ASSIGN_OR_RETURN(Place at, locate("chmod", path, false));
  if (!at.node) return osFail("chmod", path, ENOENT);
  if (at.node->kind != FileKind::Link) at.node->perm = mode & 07777;  // a link has no mode of its own
  return {};
}

Result<std::string> FaultFs::readLink(const std::string& path) {
  std::lock_guard lock(treeMu_);
  OC_ASSIGN_OR_RETURN(Place at, locate("readlink", path, false));
  if (!at.node) return osFail("readlink", path, ENOENT);
  if (at.node->kind != FileKind::Link) return osFail("readlink", path, EINVAL);
  return at.node->data;
}

// The text is stored as given and may point nowhere. It is resolved only when a later path goes
// through it.
Status FaultFs::symlink(const std::string& text, const std::string& path) {
  if (auto e = hit(FsOp::Symlink, "symlink", path)) return std::unexpected(*e);
  std::lock_guard lock(treeMu_);
  OC_ASSIGN_OR_RETURN(Place at, locate("symlink", path, false));
  if (at.node) return osFail("symlink", path, EEXIST);
  auto node = std::make_shared<Node>();
  node->kind = FileKind::Link;
  node->perm = 0777;
  node->mtime = now();
  node->ino = nextIno_++;
  node->data = text;
  at.dir->children[at.name] = node;
  return {};
}

// The access time is ignored, and only mtime is set.
Status FaultFs::setTimes(const std::string& path, int64_t, int64_t mtime) {
  if (auto e = hit(FsOp::SetTimes, "chtimes", path)) return std::unexpected(*e);
  std::lock_guard lock(treeMu_);
  OC_ASSIGN_OR_RETURN(Place at, locate("chtimes", path, true));
  if (!at.node) return osFail("chtimes", path, ENOENT);
  at.node->mtime = mtime;
  return {};
}

Result<std::string> FaultFs::realpath(const std::string& path) {
  std::lock_guard lock(treeMu_);
  OC_ASSIGN_OR_RETURN(Place at, locate("realpath", path, true));
  if (!at.node) return osFail("realpath", path, ENOENT);
  // Returns the path built by locate(), with every link and ".." resolved. A missing last element
  // is still ENOENT.
  return at.path;
}

std::string FaultFs::join(std::string_view dir, std::string_view name) const { return slashJoinPath(dir, name); }
std::string FaultFs::parent(std::string_view path) const { return slashParentPath(path); }
std::string FaultFs::clean(std::string_view path) const { return slashCleanPath(path); }

Result<std::unique_ptr<FileReader>> FaultFs::openRead(const std::string& path) {
  if (auto e = hit(FsOp::OpenRead, "open", path)) return std::unexpected(*e);
  std::lock_guard lock(treeMu_);
  OC_ASSIGN_OR_RETURN(Place at, locate("open", path, true));
  if (!at.node) return osFail("open", path, ENOENT);
  if (at.node->kind == FileKind::Dir) return osFail("open", path, EISDIR);
  // The reader holds the node, so a later rename or remove does not disturb an ongoing read.
  return std::make_unique<FaultReader>(*this, at.node, path);
}

Result<std::unique_ptr<FileWriter>> FaultFs::openWrite(const std::string& path, uint32_t mode) {
  if (auto e = hit(FsOp::OpenWrite, "open", path)) return std::unexpected(*e);
  std::lock_guard lock(treeMu_);
  // Never through a link, not even one that leads nowhere (O_CREAT | O_EXCL).
  OC_ASSIGN_OR_RETURN(Place at, locate("open", path, false));
  // Any existing entry fails, and only a new empty node is created.
  if (at.node) return osFail("open", path, EEXIST);
  auto node = std::make_shared<Node>();
  node->perm = mode & 07777;
  node->mtime = now();
  node->ino = nextIno_++;
  at.dir->children[at.name] = node;
  return std::make_unique<FaultWriter>(*this, node, path);
}

Result<std::unique_ptr<FileWriter>> FaultFs::openOverwrite(const std::string& path) {
  if (auto e = hit(FsOp::OpenWrite, "open", path)) return std::unexpected(*e);
  std::lock_guard lock(treeMu_);
  OC_ASSIGN_OR_RETURN(Place at, locate("open", path, true));
  if (!at.node) return osFail("open", path, ENOENT);
  if (at.node->kind == FileKind::Dir) return osFail("open", path, EISDIR);
  // Follows links, requires an existing file and empties it at open time.
  at.node->data.clear();
  at.node->mtime = now();
  return std::make_unique<FaultWriter>(*this, at.node, path);
}

Status FaultFs::checkWritable(const std::string& path) {
  // Not counted by hit(), and permissions are not checked. The path only has to exist and not be a
  // folder.
  std::lock_guard lock(treeMu_);
  OC_ASSIGN_OR_RETURN(Place at, locate("open", path, true));
  if (!at.node) return osFail("open", path, ENOENT);
  if (at.node->kind == FileKind::Dir) return osFail("open", path, EISDIR);
  return {};
}

Status FaultFs::write(const NodePtr& node, const std::string& path, const char* data, size_t n) {
  std::optional<Error> fault = hit(FsOp::Write, "write", path);
  // A scheduled Write fault still stores the first half, so n = 10 appends 5 bytes and then fails.
  size_t keep = fault ? n / 2 : n;
  {
    std::lock_guard lock(faultMu_);
    if (!fault && spaceLeft_) {
      // With a budget of 3 and n = 10, 3 bytes are kept, the budget drops to 0 and the write fails
      // with ENOSPC. A faulted write takes nothing from the budget.
      if (static_cast<int64_t>(n) > *spaceLeft_) {
        keep = static_cast<size_t>(*spaceLeft_);
        fault = osError("write", path, ENOSPC);
        ++fired_;
      }
      *spaceLeft_ -= static_cast<int64_t>(keep);
    }
  }
  std::lock_guard lock(treeMu_);
  node->data.append(data, keep);
  node->mtime = now();
  if (fault) return std::unexpected(*fault);
  return {};
}

Status FaultFs::close(const NodePtr& node, const std::string& path) {
  std::optional<Error> fault = hit(FsOp::Close, "close", path);
  if (!fault) return {};
  std::lock_guard lock(treeMu_);
  // A fault on close cuts the stored bytes in half, so 10 bytes become 5.
  node->data.resize(node->data.size() / 2);  // what a late write error lost
  return std::unexpected(*fault);
}

}  // namespace oc::testing
