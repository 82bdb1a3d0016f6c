#pragma once
// The player's cap on download speed, from EMBERFALLOW_DOWNLOAD_LIMIT in KiB per second.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/environment.h"

namespace ember {

inline constexpr const char* DOWNLOAD_LIMIT_VARIABLE = "EMBERFALLOW_DOWNLOAD_LIMIT";

// Bytes per second for a positive whole number of KiB per second written in plain
// decimal digits; nothing for any other text (a sign, a fraction, a unit, zero, a
// number too large to be a speed).
std::optional<std::uint64_t> parse_download_limit(std::string_view kib_per_second);

// The limit the environment asks for, or nothing. A value that is set but not
// accepted is ignored and `warn` gets one line saying so.
std::optional<std::uint64_t> download_limit_from_environment(
    const EnvironmentLookup& environment, const std::function<void(const std::string&)>& warn);

// The same from the process environment, warning on standard error.
std::optional<std::uint64_t> download_limit_from_environment();

}  // namespace ember
