#include "store/download_limit.h"

#include <charconv>
#include <cstdio>

namespace ember {
namespace {

// curl takes the speed as a signed 64-bit count of bytes; far beyond any real line.
constexpr std::uint64_t MAX_KIB_PER_SECOND = (std::uint64_t{1} << 53) / 1024;

}  // namespace

std::optional<std::uint64_t> parse_download_limit(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;  // from_chars alone would take a "-"
  std::uint64_t kib = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), kib);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (kib == 0 || kib > MAX_KIB_PER_SECOND) return std::nullopt;
  return kib * 1024;
}

std::optional<std::uint64_t> download_limit_from_environment(
    const EnvironmentLookup& environment, const std::function<void(const std::string&)>& warn) {
  if (!environment) return std::nullopt;
  const auto value = environment(DOWNLOAD_LIMIT_VARIABLE);
  if (!value) return std::nullopt;
  if (auto limit = parse_download_limit(*value)) return limit;
  // The value itself is left out: it may hold anything, a line break included.
  if (warn) {
    warn(std::string(DOWNLOAD_LIMIT_VARIABLE) +
         " is ignored: it must be a positive whole number of KiB per second.");
  }
  return std::nullopt;
}

std::optional<std::uint64_t> download_limit_from_environment() {
  return download_limit_from_environment(process_environment, [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  });
}

}  // namespace ember
