// Errors as values, in the Backend's vocabulary: an upper-case ASCII code ("STALE_VERSION",
// "NOT_FOUND", "QUOTA_ITEMS") and an optional detail. On the wire and in logs a failure reads
// "CODE" or "CODE:detail"; user texts are made from the code in one place, never from the detail.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace korvalen {

class [[nodiscard]] Status {
 public:
  // OK.
  Status() = default;
  // A failure. REQUIRES: code is non-empty upper-case ASCII, digits or '_'.
  Status(std::string code, std::string detail = {})
      : code_(std::move(code)), detail_(std::move(detail)) {
    assert(!code_.empty());  // an empty code would read as success
  }

  static Status Ok() { return Status(); }

  bool ok() const { return code_.empty(); }
  const std::string& code() const { return code_; }
  const std::string& detail() const { return detail_; }

  // "CODE" or "CODE:detail"; empty when OK.
  std::string message() const { return detail_.empty() ? code_ : code_ + ":" + detail_; }

  // Parses "CODE:detail" (or a bare "CODE"); text without an upper-case code prefix becomes
  // code "UNKNOWN" with the whole text as detail.
  static Status FromMessage(std::string_view message);

  friend bool operator==(const Status&, const Status&) = default;

 private:
  std::string code_;
  std::string detail_;
};

// A value or a failure. REQUIRES: a Result is never built from an OK Status.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Status status) : state_(std::move(status)) {
    assert(!std::get<Status>(state_).ok());  // a success must carry a value
  }

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok().
  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // OK when a value is held, else the failure.
  Status status() const { return ok() ? Status() : std::get<Status>(state_); }

 private:
  std::variant<T, Status> state_;
};

}  // namespace korvalen
