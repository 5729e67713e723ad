/*
 * Turns errno values into the platform's message text and joins it with the operation and one or
 * two paths into an Error.
 */
#include "core/oserror.h"

#include <cstring>

namespace oc {

std::string systemErrorText(int err) {
  char buf[256];
  // GNU strerror_r returns the text, possibly not in buf.
  return std::string(strerror_r(err, buf, sizeof buf));
}

Error osError(std::string_view op, const std::string& path, int err) {
  // Example: op "open", path "/a" and ENOENT give "open /a: No such file or directory".
  return Error{std::string(op) + " " + path + ": " + systemErrorText(err), errCodeFromErrno(err), err};
}

Error osError(std::string_view op, const std::string& from, const std::string& to, int err) {
  return Error{std::string(op) + " " + from + " " + to + ": " + systemErrorText(err), errCodeFromErrno(err), err};
}

}  // namespace oc
