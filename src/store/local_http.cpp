#include "store/local_http.h"

#include "store/url_parts.h"

namespace ember {
namespace {

bool names_login(CURLU* url) {
  return url_part(url, CURLUPART_USER) || url_part(url, CURLUPART_PASSWORD);
}

}  // namespace

bool is_local_http_url(std::string_view text) {
  // Written exactly as the rule names it, like the https:// rule beside it.
  if (!text.starts_with("http://")) return false;
  const ParsedUrl url = parse_url(text);
  if (!url) return false;
  const UrlPart scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!scheme || std::string_view(scheme.get()) != "http") return false;
  if (names_login(url.get())) return false;
  const UrlPart host = url_part(url.get(), CURLUPART_HOST);
  if (!host) return false;
  const std::string_view name(host.get());
  return name == "127.0.0.1" || name == "[::1]" || name == "localhost";
}

UrlLogin url_login(std::string_view text) {
  const ParsedUrl url = parse_url(text);
  if (!url) return UrlLogin::Unreadable;
  return names_login(url.get()) ? UrlLogin::Given : UrlLogin::None;
}

}  // namespace ember
