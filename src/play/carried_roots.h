#pragma once
// The roots of signed releases this launcher carries, each for the server addresses it
// was made for. A root comes with the launcher, never from a server: built in from
// play/trusted_root.json (empty: none), or installed beside the executable as
// trusted_root.json, the way server.txt is. Both hold one JSON object:
//   {"servers": ["https://play.example.net"], "root": { <root metadata> }}
// A server no carried root names is played from as before, its lists unsigned.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ember {

struct CarriedRoot {
  std::vector<std::string> servers;  // normalised as server addresses are
  std::string root;                  // the root metadata document's text
};

// The file installed beside the executable.
inline constexpr const char* TRUSTED_ROOT_FILE = "trusted_root.json";

// A carried root's text read; an empty text is no root.
Result<std::optional<CarriedRoot>> read_carried_root(std::string_view text);

// The installed one (in `executable_dir`, when given) first, then the built-in one. A
// file that is there but cannot be read is a failure: passing over it would let every
// list through unsigned.
Result<std::vector<CarriedRoot>> carried_roots(
    const std::optional<std::filesystem::path>& executable_dir);

// The root carried for `server_url`, if one names it.
std::optional<std::string> root_for_server(const std::vector<CarriedRoot>& roots,
                                           std::string_view server_url);

}  // namespace ember
