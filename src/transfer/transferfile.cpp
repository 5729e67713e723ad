#include "transfer/transferfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/file_writer.h"
#include "core/folder_at.h"
#include "core/fileio.h"
#include "core/oserror.h"
#include "core/paths.h"
#include "fs/local_fs.h"
#include "fs/tree.h"
#include "remote/sftpclient.h"
#include "transfer/copyguard.h"
#include "transfer/localcopy_linux.h"

namespace oc {
namespace {

constexpr const char* kWriteTestName = ".orlith-writetest";
// Links at the target may point to further links; beyond this many it is a loop
// (the same limit as the local file writer's).
constexpr int kMaxLinkHops = 40;

std::unexpected<Error> targetIsFolder(const std::string& dst) {
  return fail("Ziel ist ein Ordner: " + dst, ErrCode::IsDir);
}

// Streams over descriptors that stay open (the caller closes them).
struct FdReader : FileReader {
  FdReader(int fd, const std::string& path) : fd(fd), path(path) {}
  Result<size_t> read(char* buf, size_t cap) override {
    for (;;) {
      ssize_t n = ::read(fd, buf, cap);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return std::unexpected(osError("read", path, errno));
    }
  }
  int fd;
  const std::string& path;
};

struct FdWriter : FileWriter {
  FdWriter(int fd, const std::string& path) : fd(fd), path(path) {}
  Status write(const char* data, size_t n) override { return writeAll(fd, data, n, path); }
  Status close() override { return {}; }
  int fd;
  const std::string& path;
};

}  // namespace

Result<TargetPlan> planTarget(Fs& fs, const std::string& dst, bool noFollow) {
  TargetPlan plan;
  plan.path = dst;
  for (int hop = 0;; ++hop) {
    auto st = fs.lstat(plan.path);
    if (!st) return plan;  // nothing there (or the open will say why not)
    if (st->isLink() && noFollow) {
      plan.exists = true;
      plan.st = *st;
      return plan;
    }
    if (st->isLink()) {
      // Written through: the file behind the link is replaced, the link stays, so
      // that a linked dotfile or config file keeps working. A link that leads
      // nowhere is replaced by the file, as there is nothing to write through to.
      auto target = fs.stat(plan.path);
      if (!target) {
        plan.exists = true;
        plan.st = *st;
        return plan;
      }
      if (target->isDir()) return targetIsFolder(dst);
      auto text = fs.readLink(plan.path);
      if (!text || hop >= kMaxLinkHops) return plan;
      plan.path = isAbsolutePath(*text) ? *text : fs.join(parentPath(plan.path), *text);
      continue;
    }
    if (st->isDir()) return targetIsFolder(dst);
    if (!st->isRegular()) return fail("Ziel ist keine normale Datei: " + dst, ErrCode::Io);
    OC_TRY(fs.checkWritable(plan.path));
    plan.exists = true;
    plan.keepPerm = st->perm & 07777;
    plan.st = *st;
    return plan;
  }
}

Status checkWay(Fs& fs, const Confined& place) {
  if (!place.active()) return {};
  std::string path = place.within;
  for (size_t start = 0, slash; (slash = place.rel.find('/', start)) != std::string::npos; start = slash + 1) {
    path = fs.join(path, std::string_view(place.rel).substr(start, slash - start));
    auto st = fs.lstat(path);
    if (!st) return {};  // missing: the step itself tells why it fails
    if (st->isLink()) return fail(kThroughLink + path, ErrCode::Io);
    if (!st->isDir()) return {};
  }
  return {};
}

namespace {

// The folder of a confined local target, opened without following links, and the
// target's name in it.
Result<UniqueFd> openPlace(const Confined& place, std::string& name) {
  size_t slash = place.rel.rfind('/');
  name = slash == std::string::npos ? place.rel : place.rel.substr(slash + 1);
  return openFolderBelow(place.within, slash == std::string::npos ? std::string_view() :
                                                                     std::string_view(place.rel).substr(0, slash));
}

}  // namespace

Status transferFile(Fs& srcFs, const std::string& src, Fs& dstFs, const std::string& dst, bool pipelined,
                    const CopyProgress& progress, const CopyCtl& ctl, const Confined& place) {
  const bool local = dynamic_cast<LocalFs*>(&dstFs) != nullptr;
  if (!local) OC_TRY(checkWay(dstFs, place));
  OC_ASSIGN_OR_RETURN(TargetPlan plan, planTarget(dstFs, dst, place.active()));
  OC_ASSIGN_OR_RETURN(auto reader, srcFs.openRead(src));
  auto srcSt = srcFs.stat(src);
  const uint32_t newMode = srcSt ? srcSt->perm & 0777 : 0644;
  if (local) {
    // To the local disk: the file writer, with the bytes streamed into the file it opened.
    auto* localIn = dynamic_cast<LocalFileReader*>(reader.get());
    auto content = [&](int out) -> Status {
      std::optional<Status> copied;
      const size_t chunk = pipelined ? kPipelinedChunk : kPlainChunk;
      if (localIn) copied = copyInKernel(localIn->fd(), out, chunk, src, dst, progress, ctl);
      if (!copied) {
        FdWriter writer(out, dst);
        copied = copyStream(writer, *reader, pipelined, progress, ctl);
      }
      OC_TRY(*copied);
      if (srcSt) {
        const struct timespec times[2] = {{srcSt->mtime, 0}, {srcSt->mtime, 0}};
        (void)::futimens(out, times);  // a time that cannot be set does not fail the copy
      }
      return {};
    };
    const WriteOptions options{.mode = newMode, .unnamedNew = true};
    if (!place.active()) return replaceFile(dst, content, options);
    std::string name;
    OC_ASSIGN_OR_RETURN(UniqueFd dir, openPlace(place, name));
    return replaceFileAt(dir.get(), name, dst, content, options);
  }

  // To a server: a temporary there, put in place by the side's replace.
  uint32_t mode = plan.keepPerm ? *plan.keepPerm : newMode;
  std::string temp = tempSiblingPath(dstFs, plan.path);
  auto writer = dstFs.openWrite(temp, mode);
  bool inPlace = false;
  if (!writer && plan.keepPerm && writer.error().code == ErrCode::Permission) {
    // The folder takes no new file but the file itself may be written: in place,
    // the only way left.
    writer = dstFs.openOverwrite(plan.path);
    inPlace = true;
  }
  if (!writer) return std::unexpected(aboutTarget(writer.error(), temp, dst));
  const std::string& written = inPlace ? plan.path : temp;

  Status s = copyStream(**writer, *reader, pipelined, progress, ctl);
  if (s) s = (*writer)->close();
  writer->reset();  // a writer not closed above is abandoned here
  reader.reset();
  if (!s) {
    if (!inPlace) (void)dstFs.removeFile(temp);
    return std::unexpected(aboutTarget(s.error(), temp, dst));
  }
  // The permission bits a umask took away from the replaced file come back.
  if (plan.keepPerm && !inPlace) (void)dstFs.chmod(temp, *plan.keepPerm);
  if (srcSt) (void)dstFs.setTimes(written, srcSt->mtime, srcSt->mtime);
  if (inPlace) return {};
  if (Status r = dstFs.replace(temp, plan.path); !r) {
    (void)dstFs.removeFile(temp);
    return std::unexpected(aboutTarget(r.error(), temp, dst));
  }
  return {};
}

namespace {

// Workers of transferFiles; each file's bytes stream on a channel of its own on a
// server, so a few files keep a link busy while others wait for answers.
constexpr size_t kTransferWorkers = 3;
// New files up to this size go to a server in batches, read whole beforehand.
constexpr int64_t kBatchedUpTo = 256 << 10;
// Batches run on this many channels at once: a server handles each channel in a
// process of its own, and one of them is busy with its file system calls alone.
// A further channel costs a few round trips and a process on the server, worth it
// for a few hundred files.
constexpr size_t kBatchLanes = 3;
constexpr size_t kFilesPerLane = 128;
constexpr auto kWayFresh = std::chrono::milliseconds(200);

// The whole of a small local file with its mode and time, when it is still as small.
bool readSmallFile(const std::string& path, SFTPConn::NewFile& f) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st{};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kBatchedUpTo) return false;
  f.data.resize(static_cast<size_t>(st.st_size) + 1);  // one more, to see a file that grew
  size_t got = 0;
  while (got < f.data.size()) {
    ssize_t n = ::read(fd.get(), f.data.data() + got, f.data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > static_cast<size_t>(st.st_size)) return false;
  f.data.resize(got);
  f.mode = st.st_mode & 0777;
  f.mtime = st.st_mtim.tv_sec;
  return true;
}

}  // namespace

void transferFiles(Fs& srcFs, bool srcLocal, Fs& dstFs, bool dstLocal, const std::vector<FileTransfer>& files,
                   const TransferHooks& hooks, const CopyCtl& ctl) {
  // The single-file way, shared by the workers; the batch hands back what it
  // could not place.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<size_t> queue, batched;
  bool batchOpen = false;
  auto* server = srcLocal && !dstLocal ? dynamic_cast<SFTPConn*>(&dstFs) : nullptr;
  for (size_t i = 0; i < files.size(); ++i) {
    if (server && files[i].absent && files[i].size <= kBatchedUpTo) batched.push_back(i);
    else queue.push_back(i);
  }
  batchOpen = !batched.empty();

  auto worker = [&] {
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return !queue.empty() || !batchOpen; });
        if (queue.empty()) return;
        i = queue.front();
        queue.pop_front();
      }
      if (ctl.stop()) {
        std::lock_guard lock(mu);
        queue.clear();
        cv.notify_all();
        return;
      }
      const FileTransfer& t = files[i];
      if (hooks.started) hooks.started(i);
      CopyProgress progress = [&, i](int64_t n) {
        if (hooks.progress) hooks.progress(i, n);
      };
      const bool pipelined = t.size >= kPipelinedFrom;
      Status s = srcLocal && dstLocal ? copyLocalToLocal(t.src, t.dst, pipelined, progress, ctl, t.place)
                                      : transferFile(srcFs, t.src, dstFs, t.dst, pipelined, progress, ctl, t.place);
      if (hooks.done) hooks.done(i, s);
    }
  };

  std::vector<std::thread> workers;
  size_t count = std::min(kTransferWorkers, files.size());
  for (size_t w = 1; w < count; ++w) workers.emplace_back(worker);
  if (batchOpen) {
    auto handBack = [&](size_t i) {
      std::lock_guard lock(mu);
      queue.push_back(i);
      cv.notify_one();
    };
    // The folders on a confined file's way, asked again for every folder and at least
    // every kWayFresh: files of one folder follow each other, and a question per file
    // would cost each a round trip before it may go. A way found blocked sends the
    // file the single-file way, which asks again and tells why.
    std::mutex wayMu;
    std::string wayFolder;
    std::chrono::steady_clock::time_point wayAt;
    auto wayClear = [&](const Confined& place) {
      if (!place.active()) return true;
      std::string folder = parentPath(place.rel);
      auto now = std::chrono::steady_clock::now();
      {
        std::lock_guard lock(wayMu);
        if (folder == wayFolder && now - wayAt < kWayFresh) return true;
      }
      if (!checkWay(dstFs, place)) return false;
      std::lock_guard lock(wayMu);
      wayFolder = std::move(folder);
      wayAt = now;
      return true;
    };
    auto next = [&](SFTPConn::NewFile& f) {
      for (;;) {
        size_t i;
        {
          std::lock_guard lock(mu);
          if (batched.empty()) return false;
          i = batched.front();
          batched.pop_front();
        }
        f = SFTPConn::NewFile{};
        f.tag = i;
        f.path = files[i].dst;
        if (wayClear(files[i].place) && readSmallFile(files[i].src, f)) {
          if (hooks.started) hooks.started(i);
          return true;
        }
        handBack(i);  // gone, grown or not a plain file: the single-file way says what
      }
    };
    auto done = [&](const SFTPConn::NewFile& f, const Status& s) {
      // A failure is tried again the single-file way, which replaces what came to
      // be at the name meanwhile or tells the failure in its own words.
      if (!s && !isCancelled(s.error()) && !ctl.cancelled()) return handBack(f.tag);
      if (s && hooks.progress) hooks.progress(f.tag, static_cast<int64_t>(f.data.size()));
      if (hooks.done) hooks.done(f.tag, s);
    };
    // What the batch did not take (no channel of its own, or it broke) goes the
    // single-file way.
    std::vector<std::jthread> lanes;
    const size_t laneCount = std::min(kBatchLanes, 1 + batched.size() / kFilesPerLane);
    for (size_t l = 1; l < laneCount; ++l) lanes.emplace_back([&] { (void)server->putNewFiles(next, done, ctl); });
    (void)server->putNewFiles(next, done, ctl);
    lanes.clear();
    std::lock_guard lock(mu);
    queue.insert(queue.end(), batched.begin(), batched.end());
    batched.clear();
    batchOpen = false;
    cv.notify_all();
  }
  if (count > 0) worker();
  for (auto& t : workers) t.join();
}

Status copyLocalToLocal(const std::string& src, const std::string& dst, bool pipelined, const CopyProgress& progress,
                        const CopyCtl& ctl, const Confined& place) {
  // The same steps as transferFile, with the descriptors at hand: a folder of
  // small files costs about as many system calls per file as a plain cp.
  UniqueFd in(::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // a pipe must not block the open
  struct stat ss{};
  if (!in.valid() || ::fstat(in.get(), &ss) != 0) return std::unexpected(osError("open", src, errno));
  if (!S_ISREG(ss.st_mode)) return std::unexpected(osError("open", src, S_ISDIR(ss.st_mode) ? EISDIR : EINVAL));
  const unsigned newMode = ss.st_mode & 0777;

  auto content = [&](int out) -> Status {
    std::optional<Status> copied =
        copyInKernel(in.get(), out, pipelined ? kPipelinedChunk : kPlainChunk, src, dst, progress, ctl);
    if (!copied) {
      FdReader reader(in.get(), src);
      FdWriter writer(out, dst);
      copied = copyStream(writer, reader, pipelined, progress, ctl);
    }
    OC_TRY(*copied);
    const struct timespec times[2] = {ss.st_mtim, ss.st_mtim};
    (void)::futimens(out, times);  // a time that cannot be set does not fail the copy
    return {};
  };

  if (place.active()) {
    // A sync's file: in the folder reached without links, through an unnamed file
    // or a temporary with its time already set, so that even a kill leaves either
    // no file or the whole one under the name.
    std::string name;
    OC_ASSIGN_OR_RETURN(UniqueFd dir, openPlace(place, name));
    return replaceFileAt(dir.get(), name, dst, content, WriteOptions{.mode = newMode, .unnamedNew = true});
  }

  // A new file that fits in one chunk moves in a single kernel call, so it is
  // created under its own name (exclusively: never over an existing file) and
  // removed again on failure: a folder of small files then costs no more per file
  // than a plain cp. Everything else goes through the file writer.
  if (ss.st_size < static_cast<off_t>(kPlainChunk)) {
    UniqueFd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newMode));
    if (out.valid()) {
      Status s = content(out.get());
      if (s && !out.close()) s = std::unexpected(osError("close", dst, errno));
      if (!s) {
        out.reset();
        ::unlink(dst.c_str());
      }
      return s;
    }
    if (errno != EEXIST) return std::unexpected(osError("open", dst, errno));
  }
  OC_ASSIGN_OR_RETURN(TargetPlan plan, planTarget(localFs(), dst));
  if (plan.exists && plan.st.isRegular() && plan.st.dev == static_cast<uint64_t>(ss.st_dev) &&
      plan.st.ino == static_cast<uint64_t>(ss.st_ino))
    return fail(kCopySameFile, ErrCode::SameFile);
  return replaceFile(dst, content, WriteOptions{.mode = newMode, .unnamedNew = true});
}

Status uploadFileTo(SFTPConn& conn, const std::string& localSrc, const std::string& remoteDst, bool pipelined,
                    const CopyProgress& progress, const CopyCtl& ctl) {
  return transferFile(localFs(), localSrc, conn, remoteDst, pipelined, progress, ctl);
}

Status downloadFileTo(SFTPConn& conn, const std::string& remoteSrc, const std::string& localDst, bool pipelined,
                      const CopyProgress& progress, const CopyCtl& ctl) {
  return transferFile(conn, remoteSrc, localFs(), localDst, pipelined, progress, ctl);
}

Status checkDstWritable(Fs* fs, const std::string& folder) {
  auto noWrite = [&](const std::string& why) { return fail("no-write|" + folder + "|" + why); };
  if (!fs) return noWrite("no connection");
  if (Status made = makeDirs(*fs, folder, 0755); !made) return noWrite(made.error().message);
  std::string probe = fs->join(folder, kWriteTestName);
  auto w = fs->openWrite(probe, 0644);
  if (!w && fs->lstat(probe)) {  // left over from a test whose removal failed
    (void)fs->removeFile(probe);
    w = fs->openWrite(probe, 0644);
  }
  if (!w) return noWrite(w.error().message);
  Status closed = (*w)->close();
  w->reset();
  (void)fs->removeFile(probe);
  if (!closed) return noWrite(closed.error().message);
  return {};
}

Status checkDstWritable(bool local, SFTPConn* conn, const std::string& folder) {
  return checkDstWritable(local ? static_cast<Fs*>(&localFs()) : static_cast<Fs*>(conn), folder);
}

}  // namespace oc
