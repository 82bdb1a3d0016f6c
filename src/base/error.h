#pragma once
// What went wrong, as a value: a code a caller can branch on and the finished English
// sentence the player reads. Each layer words its sentences in one place and sets the
// code where the failure is made; a step that wraps a failure in its own words keeps
// the code (and the status or system error) underneath.

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace ember {

enum class ErrorCode {
  Stopped,         // the player closed the window: nobody reads the sentence
  Unreachable,     // no answer: no connection, an unknown name, TLS, a time-out, a broken-off body
  ServerAnswered,  // an HTTP status other than the one expected: Failure::status
  Refused,         // the server said no: bad credentials, a taken name, registration closed
  Damaged,         // an answer, list, record, file or archive that does not read or match
  NoSpace,         // the disk is full, or would be: Failure::system when a call said so
  FileSystem,      // a system call failed: Failure::system
  TooOld,          // the server asks for a newer launcher
  Busy,            // another launcher of this user is playing from the same folder
  ProgramFailed,   // a program the launcher runs (wine, wineboot) failed or did not finish
  InvalidInput,    // what the player typed (or a tool was given) does not pass its checks
  Internal,        // anything else: out of memory, a library that cannot start
};

constexpr std::string_view error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::Stopped: return "stopped";
    case ErrorCode::Unreachable: return "unreachable";
    case ErrorCode::ServerAnswered: return "server answered";
    case ErrorCode::Refused: return "refused";
    case ErrorCode::Damaged: return "damaged";
    case ErrorCode::NoSpace: return "no space";
    case ErrorCode::FileSystem: return "file system";
    case ErrorCode::TooOld: return "too old";
    case ErrorCode::Busy: return "busy";
    case ErrorCode::ProgramFailed: return "program failed";
    case ErrorCode::InvalidInput: return "invalid input";
    case ErrorCode::Internal: return "internal";
  }
  return "unknown";
}

struct Failure {
  Failure(ErrorCode error_code, std::string sentence)
      : code(error_code), message(std::move(sentence)) {}

  // An answer with a status the caller does not accept.
  static Failure answered(std::uint16_t status, std::string sentence) {
    Failure failure(ErrorCode::ServerAnswered, std::move(sentence));
    failure.status = status;
    return failure;
  }

  // A failed system call. A full disk (or quota) is told apart: a caller may offer to
  // free room rather than report a fault.
  static Failure of_system(std::error_code error, std::string sentence) {
    // EDQUOT has no portable condition to compare with: its number is checked.
    const bool errno_value =
        error.category() == std::system_category() || error.category() == std::generic_category();
    const bool full =
        error == std::errc::no_space_on_device || (errno_value && error.value() == EDQUOT);
    Failure failure(full ? ErrorCode::NoSpace : ErrorCode::FileSystem, std::move(sentence));
    failure.system = error;
    return failure;
  }

  // The same failure told in another sentence: a step's own words around an inner one.
  Failure reworded(std::string sentence) const {
    Failure failure = *this;
    failure.message = std::move(sentence);
    return failure;
  }

  ErrorCode code;
  std::string message;       // the finished sentence
  std::uint16_t status = 0;  // ServerAnswered and Refused: the HTTP status, when there was one
  std::error_code system;    // FileSystem and NoSpace: the system's error, when a call gave one
};

}  // namespace ember
