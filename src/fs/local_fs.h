// The local disk behind the Fs interface.
#pragma once


#include "fs/fs.h"

namespace oc {

class LocalFs : public Fs {
 public:
  Result<std::vector<FsEntry>> list(const std::string& dir) override;
  Result<std::vector<FsEntry>> listNoFollow(const std::string& dir) override;
  Result<FsStat> stat(const std::string& path) override;
  Result<FsStat> lstat(const std::string& path) override;
  Status mkdir(const std::string& path, uint32_t mode) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status removeFile(const std::string& path) override;
  Status removeDir(const std::string& path) override;
  Status chmod(const std::string& path, uint32_t mode) override;
  Status chmodNoFollow(const std::string& path, uint32_t mode) override;
  Result<std::string> readLink(const std::string& path) override;
  Status symlink(const std::string& text, const std::string& path) override;
  Status setTimes(const std::string& path, int64_t atime, int64_t mtime) override;
  Result<std::string> realpath(const std::string& path) override;
  std::string join(std::string_view dir, std::string_view name) const override;
  std::string parent(std::string_view path) const override;
  std::string clean(std::string_view path) const override;
  // rename(2); when a file is replaced, the new one is flushed to disk first so that
  // a crash cannot leave an empty file where a good one was.
  Status replace(const std::string& from, const std::string& to) override;
  Result<std::unique_ptr<FileReader>> openRead(const std::string& path) override;
  Result<std::unique_ptr<FileWriter>> openWrite(const std::string& path, uint32_t mode) override;
  Result<std::unique_ptr<FileWriter>> openOverwrite(const std::string& path) override;
  Status checkWritable(const std::string& path) override;
  Result<int64_t> freeSpace(const std::string& path) override;  // in free_space_posix.cpp
};

// The entry `name` of the folder open as `dirFd`, not following a link; errors name `shown`.
Result<FsStat> lstatAt(int dirFd, const std::string& name, const std::string& shown);
// Removes the file or link (or, with `isDir`, the empty folder) `name` of the folder
// open as `dirFd`; errors name `shown`.
Status removeAt(int dirFd, const std::string& name, bool isDir, const std::string& shown);
// A second name `toName` in `toDir` for the file `name` in `fromDir`: true when
// linked, false when the file system cannot link it there, an error when the name
// is taken.
Result<bool> hardLinkAt(int fromDir, const std::string& name, int toDir, const std::string& toName,
                        const std::string& shownFrom, const std::string& shownTo);
// The entries of the folder `name` in the folder open as `dirFd` (see
// core/folder_at.h), refusing a link there; errors name `shown`.
Result<std::vector<FsEntry>> listFolderAt(int dirFd, const std::string& name, const std::string& shown);

// The local streams, with their descriptors for the kernel's own copy.
class LocalFileReader : public FileReader {
 public:
  LocalFileReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~LocalFileReader() override;
  Result<size_t> read(char* buf, size_t cap) override;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

class LocalFileWriter : public FileWriter {
 public:
  LocalFileWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~LocalFileWriter() override;
  Status write(const char* data, size_t n) override;
  Status close() override;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

// The one local instance; LocalFs keeps no state.
LocalFs& localFs();

// The names in the open folder `dirFd` (left open), sorted byte for byte,
// without "." and "..".
Result<std::vector<std::string>> readDirNames(int dirFd, const std::string& dirPath);

// A name as the folder itself tells it, with the kind the file system gives
// without a look-up (DT_DIR, DT_LNK, DT_REG, ... or DT_UNKNOWN).
struct DirName {
  std::string name;
  unsigned char type = 0;
};
// The same names with their kinds, in the folder's own order.
Result<std::vector<DirName>> readDirTyped(int dirFd, const std::string& dirPath);

// Up to `n` bytes of the file at `path` from byte `offset` on, in one read.
Result<size_t> readLocalAt(const std::string& path, int64_t offset, char* buf, size_t n);

// Whether the folder can be read, without listing it: it is opened ("open <dir>:
// ..." when not) and, with `readOne`, its first entry is read ("readdir <dir>: ...").
Status probeFolder(const std::string& dir, bool readOne);

// Whether the folder holds no entry, asked without listing it ("open <dir>: ..."
// when it cannot be opened).
Result<bool> folderIsEmpty(const std::string& dir);

// rename that never replaces an existing `to`: renameat2(RENAME_NOREPLACE), or a
// check before a plain rename where the file system does not offer it. An existing
// target fails with EEXIST in errno; returns 0 or -1 like rename(2).
int renameNoReplace(const char* from, const char* to);
// The same between entries of open folders (see core/folder_at.h).
int renameNoReplaceAt(int fromDir, const char* from, int toDir, const char* to);

}  // namespace oc
