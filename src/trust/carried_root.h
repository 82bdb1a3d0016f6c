#pragma once
// The root a launcher carries for a release, and the trusted state it starts: the state
// is kept per release (not per server address), so every address of one release walks
// one chain and none can take it back to an older timestamp.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ember::trust {

// A short lower-case hex name for the release a carried root belongs to: a digest of
// the root role's threshold and keys. It stays the same for as long as the root keys
// do, whatever version of the root a launcher carries.
Result<std::string> release_identity(std::string_view root_bytes);

// What installing a carried root did.
enum class RootInstall {
  Kept,       // the folder's trusted root is as new as the carried one, or newer
  Installed,  // the folder had no trusted root, or an older one
  Mended,     // the folder's trusted root no longer verified under its own keys: the
              // folder's metadata went and the carried root starts it again
};

// Installs the carried root (checked to be signed by its own threshold) into `dir` unless
// the root trusted there already is at least as new. The chain walked since the last
// install stays; a damaged local state is started again from the carried root.
Result<RootInstall> install_carried_root(const std::filesystem::path& dir,
                                         std::string_view root_bytes);

// Starts the trusted state in `dir` again from the carried root, whatever it holds now:
// for a local state that cannot be read or written.
Outcome reinstall_carried_root(const std::filesystem::path& dir, std::string_view root_bytes);

}  // namespace ember::trust
