// Small pieces every module that touches files needs once: a descriptor that
// closes itself, the write loop that survives interrupted calls, the name of a
// temporary sibling, and the check that a name is one plain path element.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"

namespace oc {

// Owns a file descriptor; -1 when empty.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1);
  // Closes now; false when the close reported an error (a delayed write failure),
  // with errno telling which.
  bool close();

 private:
  int fd_ = -1;
};

// Writes all `n` bytes, again after interrupted or short writes. On failure the
// error is "write <path>: <reason>".
Status writeAll(int fd, const char* data, size_t n, const std::string& path);

// True for a name that is one plain path element on either side: not empty, not
// "." or "..", no "/" or "\" (a separator on the page's other platform), no NUL.
bool isPlainName(std::string_view name);

// A new name for a temporary next to `name` in the same folder: "." + name +
// ".oc-" + 16 random hex digits. Long names are shortened on a character boundary
// so that the result always fits the file systems' 255-byte limit, and "/", "\"
// and NUL become "_", so that it is always one plain name.
std::string tempSiblingName(std::string_view name);
// True for a name of exactly that form (a leftover of a run that was killed).
bool isTempSiblingName(std::string_view name);

// `e` told about `target` instead of its temporary `temp`, a name the user never sees.
Error aboutTarget(Error e, const std::string& temp, const std::string& target);

}  // namespace oc
