#pragma once
// Plain http carries the password in clear text, so it is allowed only to this
// machine: a development server on loopback.

#include <string_view>

namespace ember {

// True for an "http://" URL whose host, as a URL parser reads it, is exactly
// 127.0.0.1, localhost or [::1], with no user name or password in front of it.
// "http://localhost.example.net", "http://127.0.0.1.nip.io" and
// "http://localhost@203.0.113.5" are not local.
bool is_local_http_url(std::string_view url);

// What a URL parser reads in front of a URL's host.
enum class UrlLogin {
  None,        // no user name, no password
  Given,       // a user name or a password, as in "https://alice:s3cret@play.example.net"
  Unreadable,  // no URL to the parser at all
};
UrlLogin url_login(std::string_view url);

}  // namespace ember
