#pragma once
// Errors are values: an operation gives back its result or one finished English
// sentence that the user sees as it stands; a system call's result carries the
// system's error code instead, until a caller words it.

#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace ember {

struct Failure {
  std::string message;
};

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
  const std::string& error() const { return this->failure().message; }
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

// Success carries nothing; a failure carries its sentence.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failed_(true), message_(std::move(failure.message)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return message_; }

 private:
  bool failed_ = false;
  std::string message_;
};

using Outcome = Result<void>;

}  // namespace ember
