/*
 * Gives FileError values their own named error category, so codes built by make_error_code read
 * their sentence through error_code::message.
 */
#include "base/file_error.h"

#include <string>

namespace ember {
namespace {

class FileErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "file"; }
  std::string message(int value) const override {
    switch (static_cast<FileError>(value)) {
      case FileError::NotRegularFile: return "not a regular file";
      case FileError::OtherNames: return "the file has other names (a hard link)";
    }
    // Values outside the enum, such as 0, land here.
    return "unknown file error";
  }
};

}  // namespace

const std::error_category& file_error_category() {
  // Error codes compare categories by address, so every call must hand back this one static
  // object.
  static const FileErrorCategory category;
  return category;
}

}  // namespace ember
