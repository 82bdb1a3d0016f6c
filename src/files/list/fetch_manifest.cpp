#include "files/list/fetch_manifest.h"

#include <cstdint>
#include <string>

#include "files/list/list_collisions.h"
#include "files/list/manifest_reader.h"

namespace ember {

namespace {

// The list's sentences, worded here alone.

Failure list_not_available(std::string_view list_name, std::uint16_t status) {
  return Failure::answered(status, std::string(list_name) + " is not available (server answered " +
                                       std::to_string(status) + ").");
}

std::string list_damaged(std::string_view list_name, std::string_view why) {
  return std::string(list_name) + " is damaged: " + std::string(why);
}

}  // namespace

Result<Manifest> fetch_manifest(const ApiClient& client, std::string_view path,
                                std::string_view list_name,
                                std::span<const std::string_view> launcher_files,
                                const ListCheck& check, const StopRequested& stop_requested) {
  auto response = get_text(client, path, stop_requested);
  if (!response) return response.failure();
  if (response->status != 200) return list_not_available(list_name, response->status);
  if (check) {
    if (auto signed_bytes = check(path, response->body); !signed_bytes)
      return signed_bytes.failure();
  }
  // An unreadable body reaches us empty, so it fails here as an end of input.
  auto manifest = read_manifest(response->body);
  if (!manifest) return manifest.failure().reworded(list_damaged(list_name, manifest.error()));
  // Before any file is asked for: two entries meeting on disk would overwrite each
  // other while both transfers report success.
  if (auto shared = find_shared_file(manifest->files, launcher_files))
    return Failure{ErrorCode::Damaged, list_damaged(list_name, *shared)};
  return manifest;
}

}  // namespace ember
