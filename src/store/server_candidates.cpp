#include "store/server_candidates.h"

#include <unistd.h>

#include <cstdio>

#include "base/ascii_case.h"
#include "base/small_file.h"
#include "base/text.h"
#include "store/local_http.h"
#include "store/url_parts.h"

namespace ember {

namespace {

// A user name or password in the address would be written into the log with it and
// handed to every child in the environment; refused, it goes nowhere. The player who
// wrote it learns why the address was passed over, but the line never repeats it.
void refused_if_login(std::string_view value, const std::string& source,
                      const std::function<void(const std::string&)>& warn) {
  if (!warn || !text::is_valid_utf8(value)) return;
  if (url_login(text::trim_white_space(value)) != UrlLogin::Given) return;
  warn(source + " is ignored: a server address must not hold a user name or password.");
}

}  // namespace

std::vector<std::string> server_candidates() {
  return server_candidates(process_environment, executable_directory(),
                           [](const std::string& line) {
                             std::fprintf(stderr, "%s\n", line.c_str());
                             std::fflush(stderr);
                           });
}

std::vector<std::string> server_candidates(
    const EnvironmentLookup& environment,
    const std::optional<std::filesystem::path>& executable_dir,
    const std::function<void(const std::string&)>& warn) {
  if (environment) {
    if (const auto value = environment("EMBERFALLOW_SERVER_URL")) {
      if (auto url = normalise_server_url(*value)) return {std::move(*url)};
      refused_if_login(*value, "EMBERFALLOW_SERVER_URL", warn);
    }
  }
  if (executable_dir) {
    const std::filesystem::path file = *executable_dir / "server.txt";
    if (const auto content = read_small_file(file, MAX_SERVER_FILE_BYTES)) {
      if (auto url = normalise_server_url(*content)) return {std::move(*url)};
      refused_if_login(*content, file.string(), warn);
    }
  }
  return {std::string(DEFAULT_SERVER_URLS[0]), std::string(DEFAULT_SERVER_URLS[1])};
}

std::optional<std::string> normalise_server_url(std::string_view value) {
  // Both sources must be Unicode text; anything else is not an address.
  if (!text::is_valid_utf8(value)) return std::nullopt;
  std::string_view url = text::trim_white_space(value);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  // Plain http only towards this machine (development servers), judged on the host
  // the client will really connect to.
  const bool accepted = url.starts_with("https://") || is_local_http_url(url);
  if (!accepted) return std::nullopt;
  // The address goes into the log and, through the environment, into every child;
  // a login in it would go along. Read by the parser the client itself uses.
  if (url_login(url) != UrlLogin::None) return std::nullopt;
  return std::string(url);
}

std::optional<std::string> server_address_key(std::string_view value) {
  if (!text::is_valid_utf8(value)) return std::nullopt;
  const std::string_view trimmed = text::trim_white_space(value);
  const ParsedUrl url = parse_url(trimmed);
  if (!url) return std::nullopt;
  const UrlPart scheme = url_part(url.get(), CURLUPART_SCHEME);
  const UrlPart host = url_part(url.get(), CURLUPART_HOST);
  const UrlPart port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  const UrlPart path = url_part(url.get(), CURLUPART_PATH);
  if (!scheme || !host || !port) return std::nullopt;
  const std::string scheme_text = to_ascii_lower(scheme.get());
  std::string host_text = to_ascii_lower(host.get());
  if (host_text.ends_with('.')) host_text.pop_back();
  // The same acceptance as a candidate's, with the scheme and host written the one way.
  const std::string written = scheme_text + "://" + host_text + ":" + port.get();
  if (scheme_text != "https" && !is_local_http_url(written)) return std::nullopt;
  if (url_login(trimmed) != UrlLogin::None) return std::nullopt;

  // The parser has already resolved "." and ".." segments.
  std::string folded;
  for (const char c : std::string_view(path ? path.get() : "")) {
    if (c == '/' && folded.ends_with('/')) continue;
    folded += c;
  }
  while (folded.ends_with('/')) folded.pop_back();
  std::string key = written + folded;
  if (const UrlPart query = url_part(url.get(), CURLUPART_QUERY))
    key += std::string("?") + query.get();
  return key;
}

std::optional<std::filesystem::path> executable_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // readlink does not say when it cut the target short; a full buffer may mean that.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      if (buffer.empty() || buffer.front() != '/') return std::nullopt;
      return std::filesystem::path(buffer).parent_path();
    }
    if (buffer.size() >= 64 * 1024) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace ember
