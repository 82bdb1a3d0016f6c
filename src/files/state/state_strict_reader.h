#pragma once
// The general one of the two readers behind load_state: any JSON text that holds a
// valid record.

#include <optional>
#include <string_view>

#include "files/state/launcher_state_map.h"

namespace ember {

// Nothing when the text is not a valid record (a later duplicate key wins).
std::optional<LauncherState> read_state_strict(std::string_view text);

}  // namespace ember
