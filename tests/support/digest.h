#pragma once
// SHA-256 for fixtures: what a list or a test expects a file's digest to be,
// computed independently of the launcher's own hashing.

#include <filesystem>
#include <string>
#include <string_view>

namespace ember::test {

// Lower-case hex of the SHA-256 of bytes, or of a file's content.
std::string sha256_hex(std::string_view bytes);
std::string sha256_of_file(const std::filesystem::path& path);

}  // namespace ember::test
