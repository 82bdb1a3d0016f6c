#include "store/local_http.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace ember {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct PartDeleter {
  void operator()(char* part) const { curl_free(part); }
};
using Part = std::unique_ptr<char, PartDeleter>;

// One part of a parsed URL; empty when the URL has none.
Part part_of(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK) return Part();
  return Part(text);
}

}  // namespace

bool is_local_http_url(std::string_view text) {
  // The parser reads C strings: a NUL inside would end the URL early.
  // Written exactly as the rule names it, like the https:// rule beside it.
  if (!text.starts_with("http://") || text.find('\0') != std::string_view::npos) return false;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return false;
  const std::string copy(text);
  // Only the parser's own reading counts: no default scheme, no guessing.
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return false;

  const Part scheme = part_of(url.get(), CURLUPART_SCHEME);
  if (!scheme || std::string_view(scheme.get()) != "http") return false;
  if (part_of(url.get(), CURLUPART_USER) || part_of(url.get(), CURLUPART_PASSWORD)) return false;
  const Part host = part_of(url.get(), CURLUPART_HOST);
  if (!host) return false;
  const std::string_view name(host.get());
  return name == "127.0.0.1" || name == "[::1]" || name == "localhost";
}

}  // namespace ember
