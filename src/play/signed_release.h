#pragma once
// A Play's check of the server's signed release, when the launcher carries a root for
// that server: the metadata is refreshed from the server's metadata folder into the
// data folder, and each list is then believed only if its bytes are the signed target's.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/api_client.h"
#include "progress/shared_state.h"
#include "trust/updater.h"

namespace ember {

// Where the trusted metadata of the release `root_text` starts is kept:
// data/trust/<its release identity>, so every address of one release shares one
// trusted state and two releases never do.
Result<std::filesystem::path> trust_folder(const std::filesystem::path& data_dir,
                                           std::string_view root_text);

class SignedRelease {
 public:
  // Installs `root_text` as the trusted root when the folder has none yet, only an
  // older version (a newer launcher carrying a newer root) or a damaged one, then
  // refreshes the metadata through `client`; the reporter's stop ends the refresh
  // between files and within one. A local state that cannot be read or written is
  // started again from `root_text` once.
  static Result<std::unique_ptr<SignedRelease>> refresh(const ApiClient& client,
                                                        const std::filesystem::path& folder,
                                                        std::string_view root_text,
                                                        const Reporter& reporter);

  // Whether `bytes`, answered at the server path `path` (a list's), is the target
  // signed under that path's name.
  Outcome check(std::string_view path, std::string_view bytes);

 private:
  explicit SignedRelease(std::unique_ptr<trust::Updater> updater);
  std::unique_ptr<trust::Updater> updater_;
};

}  // namespace ember
