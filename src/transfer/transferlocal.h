// The local disk's part of the transfers, with descriptors: the platform file
// behind this header holds the calls.
#pragma once

#include <cstdint>
#include <string>

#include "core/fileio.h"
#include "fs/fs.h"
#include "remote/sftpclient.h"
#include "transfer/transferfile.h"

namespace oc {

// A stream into a descriptor that stays open (the caller closes it).
struct FdWriter : FileWriter {
  FdWriter(int fd, const std::string& path) : fd(fd), path(path) {}
  Status write(const char* data, size_t n) override { return writeAll(fd, data, n, path); }
  Status close() override { return {}; }
  int fd;
  const std::string& path;
};

// The folder of a confined local target, opened without following links, and the
// target's name in it.
Result<UniqueFd> openPlace(const Confined& place, std::string& name);

// Sets the modification (and access) time of the open file `fd` to `mtime` (Unix
// seconds); quietly nothing when the file system refuses.
void setOpenFileTime(int fd, int64_t mtime);

// The whole of the small local file at `path` with its mode and time, when it is a
// regular file of at most `upTo` bytes, also while it is read.
bool readSmallFile(const std::string& path, int64_t upTo, SFTPConn::NewFile& f);

}  // namespace oc
