#pragma once
// A URL as libcurl's parser reads it, and its parts: the rules about server addresses
// read a host, a port or a login the way the client that connects will.

#include <curl/curl.h>

#include <memory>
#include <string_view>

namespace ember {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct UrlPartDeleter {
  void operator()(char* part) const { curl_free(part); }
};
using ParsedUrl = std::unique_ptr<CURLU, UrlDeleter>;
using UrlPart = std::unique_ptr<char, UrlPartDeleter>;

// The URL as the parser reads it, or nothing. Only the parser's own reading counts: no
// default scheme, no guessing.
ParsedUrl parse_url(std::string_view text);

// One part of a parsed URL (`flags` as curl_url_get takes them); empty when the URL has
// none.
UrlPart url_part(CURLU* url, CURLUPart which, unsigned int flags = 0);

}  // namespace ember
