#pragma once
// The roots of signed releases this launcher carries, each for the server addresses it
// was made for. A root comes with the launcher, never from a server: built in from
// play/trusted_root.json (empty: none), or installed beside the executable as
// trusted_root.json, the way server.txt is. Both hold one JSON object:
//   {"servers": ["https://play.example.net"], "root": { <root metadata> }}
// Once a carried root names any address the launcher may use, every address it uses
// must be named by one: no address of the launcher's is played from unsigned beside a
// signed one. A launcher whose addresses no root names plays its lists unsigned.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ember {

struct CarriedRoot {
  std::vector<std::string> servers;  // as server_address_key writes them
  std::string root;                  // the root metadata document's text
};

// The file installed beside the executable.
inline constexpr const char* TRUSTED_ROOT_FILE = "trusted_root.json";

// A carried root's text read; an empty text is no root.
Result<std::optional<CarriedRoot>> read_carried_root(std::string_view text);

// The installed one (in `executable_dir`, when given) first, then the built-in one. An
// installed file that is there but empty, blank or unreadable is a failure: passing
// over it would let every list through unsigned. Only the built-in one may be empty.
Result<std::vector<CarriedRoot>> carried_roots(
    const std::optional<std::filesystem::path>& executable_dir);

// The root carried for `server_url`, however the address is spelled, if one names it.
std::optional<std::string> root_for_server(const std::vector<CarriedRoot>& roots,
                                           std::string_view server_url);

// Whether any carried root names any of `servers`.
bool roots_name_any(const std::vector<CarriedRoot>& roots, const std::vector<std::string>& servers);

}  // namespace ember
