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

using Url = std::unique_ptr<CURLU, UrlDeleter>;

// The URL as the parser reads it, or nothing. Only the parser's own reading counts: no
// default scheme, no guessing.
Url parsed(std::string_view text) {
  // The parser reads C strings: a NUL inside would end the URL early.
  if (text.find('\0') != std::string_view::npos) return Url();
  Url url(curl_url());
  if (!url) return Url();
  const std::string copy(text);
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return Url();
  return url;
}

bool names_login(CURLU* url) {
  return part_of(url, CURLUPART_USER) || part_of(url, CURLUPART_PASSWORD);
}

}  // namespace

bool is_local_http_url(std::string_view text) {
  // Written exactly as the rule names it, like the https:// rule beside it.
  if (!text.starts_with("http://")) return false;
  const Url url = parsed(text);
  if (!url) return false;
  const Part scheme = part_of(url.get(), CURLUPART_SCHEME);
  if (!scheme || std::string_view(scheme.get()) != "http") return false;
  if (names_login(url.get())) return false;
  const Part host = part_of(url.get(), CURLUPART_HOST);
  if (!host) return false;
  const std::string_view name(host.get());
  return name == "127.0.0.1" || name == "[::1]" || name == "localhost";
}

UrlLogin url_login(std::string_view text) {
  const Url url = parsed(text);
  if (!url) return UrlLogin::Unreadable;
  return names_login(url.get()) ? UrlLogin::Given : UrlLogin::None;
}

}  // namespace ember
