#pragma once
// The server's list of files. The same format describes the game files and the
// Wine runtime, so one reader serves both (manifest_reader.h); fetch_manifest.h
// asks the server for one.

#include <cstdint>
#include <string>
#include <vector>

namespace ember {

struct FileEntry {
  std::string path;  // relative, "/" between components; safe_join judges it at use
  std::uint64_t size = 0;
  std::string sha256;  // hexadecimal, compared without regard to letter case
  // A large file may have a patch index published beside it; both empty/0 when not.
  // Only the object form of an entry carries them, so older readers skip them.
  std::uint64_t index_size = 0;
  std::string index_sha256 = {};

  bool operator==(const FileEntry&) const = default;
};

struct Manifest {
  std::string version;
  std::string launcher_min;
  std::string launcher_url;
  std::vector<FileEntry> files;

  bool operator==(const Manifest&) const = default;
};

}  // namespace ember
