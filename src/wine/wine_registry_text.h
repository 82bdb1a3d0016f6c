#pragma once
// Reads one string value out of the text files in which Wine keeps a prefix's
// registry (system.reg, user.reg): "[Key\\Path] stamp" lines open a key, and
// "name"=... lines hold its values.

#include <optional>
#include <string>
#include <string_view>

namespace ember {

// The value `name` of the key `key` (key path as Wine writes it, relative to the
// file's root, e.g. "Environment"), unescaped and as UTF-8. Key and value names are
// compared without regard to ASCII case, as Windows does. Plain strings ("...") and
// expandable ones (str(2):"...") are read as written, without expanding anything;
// nothing for a missing key or value, another kind of value, or a damaged line.
std::optional<std::string> registry_string_value(std::string_view registry_text,
                                                 std::string_view key, std::string_view name);

}  // namespace ember
