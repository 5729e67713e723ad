// One file-system interface for both sides: the local disk (LocalFs) and a server
// (its SFTP twin). Walkers, folder size, undo, the copy engine and sync are written
// once against Fs; where the sides differ (links are followed on the server, not
// locally) the difference is a parameter of the caller, not a second copy of its code.
//
// Every error names the operation and the path, then the platform's text:
// "rename /a /b: File exists".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/fileio.h"
#include "core/paths.h"

namespace oc {

enum class FileKind { Regular, Dir, Link, Other };  // Other: devices, pipes, sockets

struct FsStat {
  FileKind kind = FileKind::Other;
  int64_t size = 0;
  uint32_t perm = 0;   // permission bits, mode & 07777
  int64_t mtime = 0;   // Unix seconds
  int32_t mtimeNs = 0; // and the nanoseconds within that second, where the side knows them
  uint64_t dev = 0;    // file identity where the side knows it (0 on a server)
  uint64_t ino = 0;

  bool isDir() const { return kind == FileKind::Dir; }
  bool isRegular() const { return kind == FileKind::Regular; }
  bool isLink() const { return kind == FileKind::Link; }
};

// A file open for reading, from its first byte on.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // Up to `cap` bytes into `buf`; 0 at the end of the file. A short answer does
  // not mean the end: read again until 0.
  virtual Result<size_t> read(char* buf, size_t cap) = 0;
};

// A new file being written from its first byte on. Writes may be buffered or still
// on their way (a server acknowledges them later), so an error can surface in a
// later write or in close(); only a successful close() means every byte arrived.
// A writer dropped without close() is abandoned: the caller removes the file.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  virtual Status write(const char* data, size_t n) = 0;
  virtual Status close() = 0;
};

// One folder entry with the status of the entry itself (links not followed).
struct FsEntry {
  std::string name;
  FsStat st;
};

class Fs {
 public:
  virtual ~Fs() = default;

  // The folder's entries sorted by name byte for byte; never "." or "..". An entry
  // whose status cannot be read is left out.
  virtual Result<std::vector<FsEntry>> list(const std::string& dir) = 0;
  // The same, refusing a `dir` that is a link, so that a walk that does not follow
  // links is not led elsewhere by a folder swapped for a link behind its back.
  // Sides that always follow links (a server) list as list() does.
  virtual Result<std::vector<FsEntry>> listNoFollow(const std::string& dir) { return list(dir); }
  virtual Result<FsStat> stat(const std::string& path) = 0;   // follows links
  virtual Result<FsStat> lstat(const std::string& path) = 0;  // the link itself
  // One folder; the parent must exist.
  virtual Status mkdir(const std::string& path, uint32_t mode) = 0;
  // Fails when `to` exists: nothing is replaced by accident, on either side.
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  virtual Status removeFile(const std::string& path) = 0;  // a file or a link
  virtual Status removeDir(const std::string& path) = 0;   // an empty folder
  virtual Status chmod(const std::string& path, uint32_t mode) = 0;  // follows links
  // Changes the entry itself and never a link's target; on a side that cannot tell
  // (a server) the same as chmod().
  virtual Status chmodNoFollow(const std::string& path, uint32_t mode) { return chmod(path, mode); }
  // The text of the link at `path`, and a new link at `path` with that text.
  virtual Result<std::string> readLink(const std::string& path) = 0;
  virtual Status symlink(const std::string& text, const std::string& path) = 0;
  virtual Status setTimes(const std::string& path, int64_t atime, int64_t mtime) = 0;
  // Absolute, with every link resolved; the path must exist.
  virtual Result<std::string> realpath(const std::string& path) = 0;
  // A child path with this side's separator.
  virtual std::string join(std::string_view dir, std::string_view name) const = 0;
  // Everything but the last element, cleaned, by this side's rules ("/a/b" -> "/a",
  // "/a" -> "/", "a" -> "."). A server's paths follow its rules, never the local ones.
  virtual std::string parent(std::string_view path) const = 0;
  // The lexical clean-up by this side's rules: no doubled separators, no "."
  // elements, ".." resolved against the element before it; "" becomes ".".
  virtual std::string clean(std::string_view path) const = 0;

  // Puts `from` in the place of `to`, replacing a file there in one step as far as
  // the side allows (the server's rename cannot replace: the old file steps aside
  // and comes back on failure). Used only to put a finished temporary in place.
  virtual Status replace(const std::string& from, const std::string& to) = 0;

  // The file's content (links followed).
  virtual Result<std::unique_ptr<FileReader>> openRead(const std::string& path) = 0;
  // Creates `path`, which must not exist yet (never opens or truncates an existing
  // file), with permissions `mode` (less the umask where the side has one).
  virtual Result<std::unique_ptr<FileWriter>> openWrite(const std::string& path, uint32_t mode) = 0;
  // Opens the existing file `path` for writing and truncates it: only for the one
  // case where no temporary can be made beside it (a writable file in a folder that
  // is not writable).
  virtual Result<std::unique_ptr<FileWriter>> openOverwrite(const std::string& path) = 0;
  // Whether the existing file may be written, asked the way an open for writing
  // would ask (without changing the file).
  virtual Status checkWritable(const std::string& path) = 0;
  // Bytes the user may still write on the file system that holds `path`; fails
  // where the side cannot tell.
  virtual Result<int64_t> freeSpace(const std::string& path) {
    return fail("freier Platz unbekannt: " + path, ErrCode::Io);
  }
};

// A new temporary's path next to `target` on `fs`, named by tempSiblingName.
inline std::string tempSiblingPath(const Fs& fs, const std::string& target) {
  return fs.join(fs.parent(target), tempSiblingName(lastPathElement(target)));
}

// True when both statuses name the same file (same device and inode).
inline bool sameFile(const FsStat& a, const FsStat& b) {
  return a.dev == b.dev && a.ino == b.ino && (a.dev != 0 || a.ino != 0);
}

}  // namespace oc
