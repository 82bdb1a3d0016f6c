/*
 * Mounts a size-limited tmpfs over a folder for the object's lifetime and reports the space left
 * on it.
 */
#include "small_file_system.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace ember::test {

SmallFileSystem::SmallFileSystem(std::filesystem::path folder, unsigned megabytes)
    : folder_(std::move(folder)) {
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0755";
  // The mount is nosuid and nodev, and its root has mode 0755; a failure keeps strerror's text in
  // refusal_ and leaves mounted_ false.
  if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    refusal_ =
        std::string("cannot mount a small file system for the test: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  // Detached, so a file a failed test left open cannot keep the mount alive.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

std::uint64_t SmallFileSystem::free_bytes() const {
  struct statvfs info {};
  if (::statvfs(folder_.c_str(), &info) != 0) return 0;
  // Blocks free to unprivileged users times the fragment size; 0 when statvfs fails.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace ember::test
