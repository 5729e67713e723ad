// A file system in memory behind the Fs interface, with faults put in on purpose,
// so that the failure paths of copy, sync and extraction run without root and
// without a server. Paths are POSIX paths from "/"; links are resolved as the
// kernel resolves them; permissions are stored but never enforced (as for root).
// Every call may come from any thread.
//
// Faults are set per kind of operation: the Nth call of a kind from now fails; a
// budget of bytes after which writes fail for want of space; a stall that holds
// the calls of a kind until released or until its time runs out. Each faultable
// call is counted, so that a test can first count a clean run and then fail every
// call of it in turn.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/fs.h"

namespace oc::testing {

// The kinds of call a fault can be set on. Close is also where a writer's data
// reaches the disk (the fsync of a real side); Remove covers files and folders.
enum class FsOp { OpenRead, Read, OpenWrite, Write, Close, Rename, Replace, Mkdir, Remove, Chmod, Symlink, SetTimes };
inline constexpr FsOp kFsOps[] = {FsOp::OpenRead, FsOp::Read,  FsOp::OpenWrite, FsOp::Write,
                                  FsOp::Close,    FsOp::Rename, FsOp::Replace,  FsOp::Mkdir,
                                  FsOp::Remove,   FsOp::Chmod,  FsOp::Symlink,  FsOp::SetTimes};
std::string_view fsOpName(FsOp op);

class FaultFs : public Fs {
 public:
  FaultFs();
  ~FaultFs() override;

  // --- faults ---
  // The `n`th call of `op` from now (1: the next) fails with `code`. A failed
  // write has stored half of its bytes; a failed close has lost the second half of
  // the file, as a late write error would. Other failed calls change nothing.
  void failNth(FsOp op, int n, ErrCode code = ErrCode::Io);
  // Writes fail with "no space" (ErrCode::NoSpace) once `bytes` more were written,
  // keeping what fitted.
  void noSpaceAfter(int64_t bytes);
  // Calls of `op` wait until release() (then they go on) or until `timeout` has
  // passed (then they fail, as a silent server's request does).
  void stall(FsOp op, std::chrono::milliseconds timeout);
  void release();
  // True once a call of `op` is held by a stall, within `limit`.
  bool waitStalled(FsOp op, std::chrono::milliseconds limit);
  // How many calls of `op` were made, and how many faults fired in all.
  int calls(FsOp op) const;
  int fired() const;

  // --- the tree, without counting or faults ---
  // A file with `data`, its missing parent folders made.
  void putFile(const std::string& path, const std::string& data, uint32_t perm = 0644);
  void putDir(const std::string& path);
  // The file's bytes (links followed), nothing when there is no file.
  std::optional<std::string> fileData(const std::string& path) const;
  // Every path below "/" with "d " (folder), "f <bytes>" or "l <text>", sorted.
  std::map<std::string, std::string> snapshot() const;

  // --- Fs ---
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
  Status replace(const std::string& from, const std::string& to) override;
  Result<std::unique_ptr<FileReader>> openRead(const std::string& path) override;
  Result<std::unique_ptr<FileWriter>> openWrite(const std::string& path, uint32_t mode) override;
  Result<std::unique_ptr<FileWriter>> openOverwrite(const std::string& path) override;
  Status checkWritable(const std::string& path) override;
  // The budget of noSpaceAfter() as the free space; unknown without one.
  Result<int64_t> freeSpace(const std::string& path) override;

  struct Node;
  using NodePtr = std::shared_ptr<Node>;

 private:
  friend class FaultWriter;
  friend class FaultReader;
  struct Place;

  // Counts the call and applies a stall or a failure set on `op`.
  std::optional<Error> hit(FsOp op, std::string_view what, const std::string& path);
  Result<Place> locate(std::string_view op, const std::string& path, bool followLast) const;
  Status moveEntry(std::string_view op, const std::string& from, const std::string& to, bool mayReplace);
  Status write(const NodePtr& node, const std::string& path, const char* data, size_t n);
  Status close(const NodePtr& node, const std::string& path);

  mutable std::mutex treeMu_;
  NodePtr root_;
  uint64_t nextIno_ = 2;

  struct Failure {
    int at;  // the call number that fails
    ErrCode code;
  };
  mutable std::mutex faultMu_;
  std::condition_variable faultCv_;
  std::map<FsOp, int> calls_;
  std::map<FsOp, std::vector<Failure>> failures_;
  std::map<FsOp, std::chrono::milliseconds> stalls_;
  std::map<FsOp, int> held_;
  uint64_t releases_ = 0;
  std::optional<int64_t> spaceLeft_;
  int fired_ = 0;
};

}  // namespace oc::testing
