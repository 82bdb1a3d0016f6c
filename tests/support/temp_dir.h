#pragma once
// A fresh folder under the system's temporary directory, removed with everything in
// it when the object goes away.

#include <filesystem>
#include <string>
#include <string_view>

namespace ember::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Small file helpers for fixtures.
void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);
// The permission bits (set-user-ID and friends included) of what the path leads to;
// throws when it cannot be examined, which fails the test.
unsigned permission_bits(const std::filesystem::path& path);

}  // namespace ember::test
