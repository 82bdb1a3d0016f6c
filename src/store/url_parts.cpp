#include "store/url_parts.h"

#include <string>

namespace ember {

ParsedUrl parse_url(std::string_view text) {
  // The parser reads C strings: a NUL inside would end the URL early.
  if (text.find('\0') != std::string_view::npos) return ParsedUrl();
  ParsedUrl url(curl_url());
  if (!url) return ParsedUrl();
  const std::string copy(text);
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return ParsedUrl();
  return url;
}

UrlPart url_part(CURLU* url, CURLUPart which, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return UrlPart();
  return UrlPart(text);
}

}  // namespace ember
