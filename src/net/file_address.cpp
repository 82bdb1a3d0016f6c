#include "net/file_address.h"

#include <curl/curl.h>

namespace ember {

std::string escape_path_segment(std::string_view segment) {
  std::string out;
  if (segment.empty()) return out;  // a length of 0 would make curl measure with strlen
  char* escaped = curl_easy_escape(nullptr, segment.data(), static_cast<int>(segment.size()));
  if (escaped != nullptr) {
    out = escaped;
    curl_free(escaped);
  }
  return out;
}

// Each component is escaped on its own so the "/" between them stays a separator;
// names with spaces or "?" then reach the server as the file they name.
std::string file_address(std::string_view files_prefix, std::string_view list_path,
                         std::string_view sha256) {
  std::string address = std::string(files_prefix) + "/";
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = list_path.find('/', start);
    const std::size_t length =
        slash == std::string_view::npos ? std::string_view::npos : slash - start;
    address += escape_path_segment(list_path.substr(start, length));
    if (slash == std::string_view::npos) break;
    address += '/';
    start = slash + 1;
  }
  address += "?v=" + escape_path_segment(sha256.substr(0, 16));
  return address;
}

}  // namespace ember
