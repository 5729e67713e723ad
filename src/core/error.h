// Errors are values: every fallible call returns Result<T>; the message is the
// user-facing sentence, and a wrapped error appends the lower-level text after ": ".
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace oc {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

// "context: lower-level message", the way every layer reports a cause.
inline std::unexpected<Error> wrap(const std::string& context, const Error& cause) {
  return fail(context + ": " + cause.message);
}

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
