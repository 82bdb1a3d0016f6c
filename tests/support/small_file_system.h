#pragma once
// A folder on a size-limited tmpfs of its own, for the tests of a full disk. Mounting
// needs root (as in CI); where the system refuses, the reason is kept so the test can
// say why it is skipped.

#include <cstdint>
#include <filesystem>
#include <string>

namespace ember::test {

class SmallFileSystem {
 public:
  // Creates `folder` if needed and mounts a tmpfs of `megabytes` over it.
  SmallFileSystem(std::filesystem::path folder, unsigned megabytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  // Why mounting was refused; empty once mounted.
  const std::string& refusal() const { return refusal_; }
  // Bytes an unprivileged writer could still add.
  std::uint64_t free_bytes() const;

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string refusal_;
};

}  // namespace ember::test
