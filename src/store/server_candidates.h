#pragma once
// The base URLs the launcher may talk to, in the order they are tried.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.h"

namespace ember {

// The production server: its host name first, then its address (served with a
// certificate from the launcher's private authority). Tests never send to these.
inline constexpr std::array<std::string_view, 2> DEFAULT_SERVER_URLS = {
    "https://play.emberfallow.net",
    "https://203.0.113.40",
};

// server.txt holds one URL; anything larger is not a server address.
inline constexpr std::size_t MAX_SERVER_FILE_BYTES = 64 * 1024;

// EMBERFALLOW_SERVER_URL, else server.txt beside the running executable, else the two
// built-in addresses (host name first, then its IP address). A value that names a user
// or a password is refused with one line on standard error, which leaves it out.
std::vector<std::string> server_candidates();

// The same with its inputs handed in (tests): how to read an environment variable, the
// folder server.txt is looked for in (none: skip the file), and where the line about a
// refused user name or password goes.
std::vector<std::string> server_candidates(
    const EnvironmentLookup& environment,
    const std::optional<std::filesystem::path>& executable_directory,
    const std::function<void(const std::string&)>& warn = {});

// Trim, drop trailing "/", accept https:// or plain http to this machine (local_http.h),
// as long as the URL parser reads a URL without a user name or password in it.
std::optional<std::string> normalise_server_url(std::string_view text);

// One server address however it is spelled, for comparing addresses: the scheme and
// host in lower case, a trailing dot of the host dropped, the port written out (the
// scheme's own when none is given), dot segments and repeated "/" of the path folded
// and a final "/" dropped. Accepts what normalise_server_url accepts, with the scheme in
// any case; nothing for anything else.
std::optional<std::string> server_address_key(std::string_view url);

// The folder that holds the running executable (/proc/self/exe); nothing when the
// link cannot be read.
std::optional<std::filesystem::path> executable_directory();

}  // namespace ember
