// The file-level transfer primitives shared by the copy engine, sync, single-file
// downloads and uploads and remote editing: one file from one side to the other
// with its modification time, and the write test of a target folder.
//
// No primitive writes into an existing target: the bytes go to a new temporary
// sibling (".NAME.oc-…", locally also an unnamed file; on the local disk through
// the file writer of core/file_writer.h) that takes the target's
// place only after the last byte was written and the file closed without error.
// A cancel or a failure removes what was written; an existing target stays
// exactly as it was. The one exception is a writable file in a folder that is not
// writable, where no temporary can be made: it is written in place.
// A replaced file keeps its permissions, a new one gets the source's (less the
// umask, without set-id bits); a link at the target is written through, so the
// file it points to is replaced and the link stays. docs/transfers.md has the cases.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "fs/fs.h"
#include "transfer/streamcopy.h"

namespace oc {

class SFTPConn;

// Where a file written to `dst` really goes, and what is there now.
struct TargetPlan {
  std::string path;                  // `dst`, or the file a link at `dst` points to
  bool exists = false;               // something is there that the new file replaces
  std::optional<uint32_t> keepPerm;  // the replaced file's permissions
  FsStat st;                         // its status, when it exists
};

// Refuses a target that is a folder (or a link to one), a special file, or a file
// that may not be written (the way an open for writing would be refused).
// With `noFollow`, a link at `dst` is not written through but replaced.
Result<TargetPlan> planTarget(Fs& dstFs, const std::string& dst, bool noFollow = false);

// Where a sync writes: `dst` is `within` + "/" + `rel`, and nothing below `within`
// may be a link. Each folder after `within` is checked when the file is written
// (locally each is opened from the one above it, on a server each gets an lstat
// right before), and a link at the target itself is replaced by the file instead of
// written through.
struct Confined {
  std::string within, rel;
  bool active() const { return !within.empty(); }
};

// Fails with "Pfad führt über einen Link: <folder>" when a folder between
// `place.within` and the target is a link on `fs`, asked now.
Status checkWay(Fs& fs, const Confined& place);

// `src` on `srcFs` to `dst` on `dstFs` (which may be the same side).
Status transferFile(Fs& srcFs, const std::string& src, Fs& dstFs, const std::string& dst, bool pipelined,
                    const CopyProgress& progress, const CopyCtl& ctl, const Confined& place = {});

// One file of transferFiles.
struct FileTransfer {
  std::string src, dst;
  int64_t size = 0;
  // The caller saw nothing at `dst` (a sync plan's new file). A small upload then
  // skips the target check and goes with many others at a time; should something
  // be there after all, the file takes the single-file way, which replaces it.
  bool absent = false;
  Confined place;  // the sync's confinement; empty for other copies
};

// What transferFiles tells about its files, from any of its threads.
struct TransferHooks {
  std::function<void(size_t)> started;                 // the file's bytes begin to move
  std::function<void(size_t, int64_t)> progress;      // bytes just written for the file
  std::function<void(size_t, const Status&)> done;     // its outcome; errCancelled() for a file the stop cut
};

// Copies `files` (all from `srcFs` to `dstFs`) with a few workers at a time, each
// file as transferFile or copyLocalToLocal would; small new files to a server go
// many at a time on a channel of their own. A stop takes no further file and ends
// the ones in flight; files never started get no call. Returns once every worker
// has ended.
void transferFiles(Fs& srcFs, bool srcLocal, Fs& dstFs, bool dstLocal, const std::vector<FileTransfer>& files,
                   const TransferHooks& hooks, const CopyCtl& ctl);

// Local to local; refuses a target that is the source itself ("copy.err.sameFile").
// The bytes move inside the kernel where the file system allows.
Status copyLocalToLocal(const std::string& src, const std::string& dst, bool pipelined, const CopyProgress& progress,
                        const CopyCtl& ctl, const Confined& place = {});
Status uploadFileTo(SFTPConn& conn, const std::string& localSrc, const std::string& remoteDst, bool pipelined,
                    const CopyProgress& progress, const CopyCtl& ctl);
Status downloadFileTo(SFTPConn& conn, const std::string& remoteSrc, const std::string& localDst, bool pipelined,
                      const CopyProgress& progress, const CopyCtl& ctl);

// Creates `folder` with its parents if needed and proves that a file can be made
// in it. Fails with the code "no-write|<folder>|<reason>" the page translates;
// `dstFs` is null for a server target without a connection.
Status checkDstWritable(Fs* dstFs, const std::string& folder);
// The same with the sides as the copy engine names them; `conn` is null for a local target.
Status checkDstWritable(bool local, SFTPConn* conn, const std::string& folder);

}  // namespace oc
