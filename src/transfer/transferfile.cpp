#include "transfer/transferfile.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/file_writer.h"
#include "core/fileio.h"
#include "core/folder_at.h"
#include "core/oserror.h"
#include "core/paths.h"
#include "fs/local_fs.h"
#include "fs/tree.h"
#include "remote/sftpclient.h"
#include "transfer/copyguard.h"
#include "transfer/localcopy_linux.h"
#include "transfer/transferlocal.h"

namespace oc {
namespace {

constexpr const char* kWriteTestName = ".orlith-writetest";
// Links at the target may point to further links; beyond this many it is a loop
// (the same limit as the local file writer's).
constexpr int kMaxLinkHops = 40;

std::unexpected<Error> targetIsFolder(const std::string& dst) {
  return fail("Ziel ist ein Ordner: " + dst, ErrCode::IsDir);
}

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
      plan.path = isAbsolutePath(*text) ? *text : fs.join(fs.parent(plan.path), *text);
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

Result<UniqueFd> openPlace(const Confined& place, std::string& name) {
  size_t slash = place.rel.rfind('/');
  name = slash == std::string::npos ? place.rel : place.rel.substr(slash + 1);
  return openFolderBelow(place.within, slash == std::string::npos ? std::string_view() :
                                                                     std::string_view(place.rel).substr(0, slash));
}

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
      if (srcSt) setOpenFileTime(out, srcSt->mtime);  // a time that cannot be set does not fail the copy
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
        if (wayClear(files[i].place) && readSmallFile(files[i].src, kBatchedUpTo, f)) {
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
