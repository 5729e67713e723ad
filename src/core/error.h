// Errors are values: every fallible call returns Result<T>; the message is the
// user-facing sentence, and a wrapped error appends the lower-level text after ": ".
// Beside the text an error carries a code that callers branch on (never the text)
// and that travels to the page, which shows every message in the user's language.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace oc {

enum class ErrCode {
  None,           // no code: the text is all there is
  Cancelled,      // the user stopped the work
  NotConnected,   // the connection id is not open
  Exists,         // the target exists
  NotFound,       // no such file or folder
  Permission,     // access denied
  NoSpace,        // disk full or quota
  ReadOnly,       // read-only file system or file
  IsDir,          // a folder where a file was expected
  NotDir,         // a file where a folder was expected
  NotEmpty,       // the folder is not empty
  BadName,        // a name that cannot be a plain path element
  BadArgument,    // the call's arguments are wrong
  UnknownMethod,  // no method of that name
  Busy,           // one such job runs already, or no worker is free
  SameFile,       // source and target are one file, or the target lies inside the source
  Io,             // any other failure of the system or the server
};

struct Error {
  std::string message;
  ErrCode code = ErrCode::None;
  int sysErrno = 0;  // the system's error number where one caused it
};

// std::expected that cannot be dropped unread: the compiler reports every call whose
// result is ignored (write `(void)call()` where dropping it is the point).
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};
using Status = Result<void>;

// The code's name on the wire ("exists", "notConnected"); "" for None.
std::string_view errCodeName(ErrCode code);
// The code for a system error number (EEXIST -> Exists, ...); Io for the rest.
ErrCode errCodeFromErrno(int err);

inline std::unexpected<Error> fail(std::string message, ErrCode code = ErrCode::None) {
  return std::unexpected(Error{std::move(message), code, 0});
}

// "context: lower-level message", the way every layer reports a cause. The cause's
// code and error number stay.
inline std::unexpected<Error> wrap(const std::string& context, const Error& cause) {
  return std::unexpected(Error{context + ": " + cause.message, cause.code, cause.sysErrno});
}

// What every remote call answers when its connection id is not open.
inline constexpr const char* kNotConnected = "nicht verbunden";
inline std::unexpected<Error> notConnected() { return fail(kNotConnected, ErrCode::NotConnected); }

}  // namespace oc

#define OC_CONCAT_INNER(a, b) a##b
#define OC_CONCAT(a, b) OC_CONCAT_INNER(a, b)

// Returns the error of a Result<...> expression from the enclosing function.
#define OC_TRY(expr)                                                 \
  do {                                                               \
    auto&& oc_try_result_ = (expr);                                  \
    if (!oc_try_result_) return std::unexpected(oc_try_result_.error()); \
  } while (0)

// Declares `lhs` from the value of a Result<T> expression, or returns its error.
#define OC_ASSIGN_OR_RETURN(lhs, expr) \
  OC_ASSIGN_OR_RETURN_IMPL(OC_CONCAT(oc_assign_result_, __LINE__), lhs, expr)
#define OC_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)             \
  auto tmp = (expr);                                         \
  if (!tmp) return std::unexpected(std::move(tmp).error());  \
  lhs = std::move(*tmp)
