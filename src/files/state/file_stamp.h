#pragma once
// What the record remembers of a file besides its digest: length and modification
// second, read with one metadata call.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace ember {

struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // whole seconds since 1970; 0 when earlier
};

// Follows symbolic links; nothing when the metadata cannot be read or the path is not
// a regular file.
std::optional<FileStamp> file_stamp(const char* path);
inline std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  return file_stamp(path.c_str());
}

}  // namespace ember
