#pragma once
// Addresses of listed files on a server. Each name is escaped here, so callers outside
// the net module never see how a URL is written.

#include <string>
#include <string_view>

namespace ember {

// Percent-encodes one path segment: everything but letters, digits and "-._~".
std::string escape_path_segment(std::string_view segment);

// files_prefix + "/" + the list path, each component escaped on its own, then
// "?v=" + the first 16 characters of the digest, which tells caches one version of a
// file from the next.
std::string file_address(std::string_view files_prefix, std::string_view list_path,
                         std::string_view sha256);

}  // namespace ember
