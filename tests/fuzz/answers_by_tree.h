#pragma once
// The server's answers as a reader that builds the whole JSON tree sees them: simple
// to check by eye, and the reference the launcher's readers, which build only the
// members they use, must agree with on every input. The nesting is checked before the
// tree is built, so the tree's recursion stays bounded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/sign_in.h"
#include "progress/shared_state.h"

namespace ember::fuzz {

std::optional<ServerInfo> status_by_tree(std::string_view body);
Result<LaunchInfo> sign_in_by_tree(std::string_view body);
std::string error_by_tree(std::uint16_t status, std::string_view body);

}  // namespace ember::fuzz
