#include "files/list/fetch_manifest.h"

#include <string>

#include "files/list/list_collisions.h"
#include "files/list/manifest_reader.h"

namespace ember {

namespace {
constexpr const char* DAMAGED = "The game files list is damaged: ";
}

Result<Manifest> fetch_manifest(const ApiClient& client, std::string_view path,
                                std::span<const std::string_view> launcher_files) {
  auto response = get_text(client, path);
  if (!response) return Failure{response.error()};
  if (response->status != 200) {
    return Failure{"The game files list is not available (server answered " +
                   std::to_string(response->status) + ")."};
  }
  // An unreadable body reaches us empty, so it fails here as an end of input.
  auto manifest = read_manifest(response->body);
  if (!manifest) return Failure{DAMAGED + manifest.error()};
  // Before any file is asked for: two entries meeting on disk would overwrite each
  // other while both transfers report success.
  if (auto shared = find_shared_file(manifest->files, launcher_files))
    return Failure{DAMAGED + *shared};
  return manifest;
}

}  // namespace ember
