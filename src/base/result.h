#pragma once
// Errors are values: an operation gives back its result or a Failure (base/error.h),
// a code to branch on and one finished English sentence that the user sees as it
// stands; a system call's result carries the system's error code instead, until a
// caller words it.

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "base/error.h"

namespace ember {

// The value, or what went wrong instead: the shape every result below shares.
template <class T, class Error>
class [[nodiscard]] ValueOr {
 public:
  ValueOr(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  ValueOr(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // What went wrong; only when !ok().
  const Error& failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <class T>
class [[nodiscard]] Result : public ValueOr<T, Failure> {
 public:
  using ValueOr<T, Failure>::ValueOr;
  // The finished sentence and the code of what went wrong; only when !ok().
  const std::string& error() const { return this->failure().message; }
  ErrorCode code() const { return this->failure().code; }
};

// What a system call gives back at the bottom of the tree: a value, or the system's
// error as a code. The code travels up unchanged until the step that names the failure
// for the player, which writes the sentence (base/system_error_text.h); below it
// nothing turns an errno into words.
template <class T>
class [[nodiscard]] SystemResult : public ValueOr<T, std::error_code> {
 public:
  using ValueOr<T, std::error_code>::ValueOr;
  // Empty while ok().
  std::error_code error() const { return this->ok() ? std::error_code() : this->failure(); }
};

// Success carries nothing; a failure carries its code and sentence.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_; }
  explicit operator bool() const { return ok(); }
  // failure() and code() only when !ok(); error() is empty while ok().
  const Failure& failure() const { return *failure_; }
  const std::string& error() const {
    static const std::string none;
    return failure_ ? failure_->message : none;
  }
  ErrorCode code() const { return failure_->code; }

 private:
  std::optional<Failure> failure_;
};

using Outcome = Result<void>;

}  // namespace ember
