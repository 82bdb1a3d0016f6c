#pragma once
// The report the demo client writes next to itself before its window opens.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ember::test {

struct ClientReport {
  std::vector<std::string> arguments;        // the "argument: " lines, in order
  std::map<std::string, std::string> facts;  // every other "key: value" line
};

// Nothing when the file is missing; lines without ": " are left out.
std::optional<ClientReport> read_client_report(const std::filesystem::path& file);

}  // namespace ember::test
