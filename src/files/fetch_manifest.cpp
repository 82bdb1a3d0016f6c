#include "files/fetch_manifest.h"

#include <string>

#include "files/manifest_reader.h"

namespace ember {

Result<Manifest> fetch_manifest(const ApiClient& client, std::string_view path) {
  auto response = get_text(client, path);
  if (!response) return Failure{response.error()};
  if (response->status != 200) {
    return Failure{"The game files list is not available (server answered " +
                   std::to_string(response->status) + ")."};
  }
  // An unreadable body reaches us empty, so it fails here as an end of input.
  auto manifest = read_manifest(response->body);
  if (!manifest) return Failure{"The game files list is damaged: " + manifest.error()};
  return manifest;
}

}  // namespace ember
