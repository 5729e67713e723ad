// The local disk behind the Fs interface.
#pragma once

#include <sys/stat.h>

#include "fs/fs.h"

namespace oc {

class LocalFs : public Fs {
 public:
  Result<std::vector<FsEntry>> list(const std::string& dir) override;
  Result<FsStat> stat(const std::string& path) override;
  Result<FsStat> lstat(const std::string& path) override;
  Status mkdir(const std::string& path, uint32_t mode) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status removeFile(const std::string& path) override;
  Status removeDir(const std::string& path) override;
  Status chmod(const std::string& path, uint32_t mode) override;
  Status setTimes(const std::string& path, int64_t atime, int64_t mtime) override;
  Result<std::string> realpath(const std::string& path) override;
  std::string join(std::string_view dir, std::string_view name) const override;
};

// The one local instance; LocalFs keeps no state.
LocalFs& localFs();

FsStat fsStatFrom(const struct stat& st);

// "op path: platform text" for errno `err`.
Error osError(std::string_view op, const std::string& path, int err);
Error osError(std::string_view op, const std::string& from, const std::string& to, int err);

// rename that never replaces an existing `to`: renameat2(RENAME_NOREPLACE), or a
// check before a plain rename where the file system does not offer it. An existing
// target fails with EEXIST in errno; returns 0 or -1 like rename(2).
int renameNoReplace(const char* from, const char* to);

}  // namespace oc
