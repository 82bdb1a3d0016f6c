#include "store/server_candidates.h"

#include <unistd.h>

#include <cstdio>

#include "base/small_file.h"
#include "base/text.h"
#include "store/local_http.h"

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
