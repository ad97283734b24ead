// Result<T>: a value or an error text. Every fallible operation of the back end returns one; the
// error text is what the interface finally shows, so lower layers pass their message on unchanged
// (optionally behind a short prefix naming the failed step). Code that must tell one failure from
// another reads the error's code, never its text.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qm {

// The failures a caller branches on; every other error is `unspecified`.
enum class ErrorCode {
  unspecified,
  already_exists,  // a unique key already taken, or a file already in place
  not_found,       // what was looked for is not there
};

struct Error {
  std::string message;
  ErrorCode code = ErrorCode::unspecified;
};

inline Error err(std::string message, ErrorCode code = ErrorCode::unspecified) {
  return Error{std::move(message), code};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(data_).message; }
  ErrorCode code() const { return std::get<1>(data_).code; }
  Error take_error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.message; }
  ErrorCode code() const { return error_.code; }
  Error take_error() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

// Prefixes an error text with the step that failed ("meta read: ..."), passing values and the
// error's code through.
template <class T>
Result<T> with_prefix(Result<T> r, std::string_view prefix) {
  if (r.ok()) return r;
  return Error{std::string(prefix) + r.error(), r.code()};
}

}  // namespace qm

// Propagates the error of a Result-returning expression; binds its value otherwise.
#define QM_CONCAT_INNER(a, b) a##b
#define QM_CONCAT(a, b) QM_CONCAT_INNER(a, b)
#define QM_TRY_IMPL(tmp, decl, expr)                 \
  auto tmp = (expr);                                 \
  if (!tmp.ok()) return std::move(tmp).take_error(); \
  decl = std::move(tmp).value()
#define QM_TRY(decl, expr) QM_TRY_IMPL(QM_CONCAT(qm_try_, __LINE__), decl, expr)
// Named per line like QM_TRY's temporary, so a check inside a lambda that is itself checked does
// not shadow the outer one.
#define QM_CHECK_IMPL(tmp, expr)                       \
  do {                                                 \
    auto tmp = (expr);                                 \
    if (!tmp.ok()) return std::move(tmp).take_error(); \
  } while (0)
#define QM_CHECK(expr) QM_CHECK_IMPL(QM_CONCAT(qm_check_, __LINE__), expr)
