// The file-level transfer primitives shared by the copy engine and sync: one file
// from one side to the other with its modification time, and the write test of a
// target folder.
//
// No primitive writes into an existing target: the bytes go to a new temporary
// sibling (".oc-copy-…", locally also an unnamed file) that takes the target's
// place only after the last byte was written and the file closed without error.
// A cancel or a failure removes what was written; an existing target stays
// exactly as it was. A replaced file keeps its permissions. docs/transfers.md
// has the cases.
#pragma once

#include <string>

#include "core/error.h"
#include "fs/fs.h"
#include "transfer/streamcopy.h"

namespace oc {

class SFTPConn;

// `src` on `srcFs` to `dst` on `dstFs` (which may be the same side). A target that
// is a folder is refused before anything is written.
Status transferFile(Fs& srcFs, const std::string& src, Fs& dstFs, const std::string& dst, bool pipelined,
                    const CopyProgress& progress, const CopyCtl& ctl);

// Local to local; refuses a target that is the source itself ("copy.err.sameFile").
// The bytes move inside the kernel (copy_file_range) where the file system allows.
Status copyLocalToLocal(const std::string& src, const std::string& dst, bool pipelined, const CopyProgress& progress,
                        const CopyCtl& ctl);
Status uploadFileTo(SFTPConn& conn, const std::string& localSrc, const std::string& remoteDst, bool pipelined,
                    const CopyProgress& progress, const CopyCtl& ctl);
Status downloadFileTo(SFTPConn& conn, const std::string& remoteSrc, const std::string& localDst, bool pipelined,
                      const CopyProgress& progress, const CopyCtl& ctl);

// Creates `folder` with its parents if needed and proves that a file can be made
// in it. Fails with the code "no-write|<folder>|<reason>" the page translates;
// `conn` is null for a local target.
Status checkDstWritable(bool local, SFTPConn* conn, const std::string& folder);

}  // namespace oc
