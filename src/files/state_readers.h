#pragma once
// The two readers behind load_state. The strict one accepts any JSON text that holds
// a valid record; the compact one only the exact form save_state writes, which is what
// it meets on every start, at a fraction of the cost. Whatever the compact reader
// declines goes to the strict one, so both together give the strict reader's answer.

#include <optional>
#include <string_view>
#include <vector>

#include "files/launcher_state.h"

namespace ember {

// Nothing when the text is not a valid record (a later duplicate key wins).
std::optional<LauncherState> read_state_strict(std::string_view text);

// Nothing when the text is not in the compact form with plain ASCII strings; that
// says nothing about whether it is valid. When it accepts the text, the map takes it
// over (leaving `text` empty) and its records point into it.
std::optional<LauncherState> read_state_compact(std::vector<char>& text);

// The compact reader first, the strict one for anything else; empty when neither
// accepts the text.
LauncherState read_state_text(std::vector<char> text);

}  // namespace ember
