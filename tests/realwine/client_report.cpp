/*
 * Parses a file of "key: value" lines, splitting each line at its first ": ". "argument" lines are
 * appended in file order, and any other key sets a fact, with a later duplicate winning. Lines
 * lacking ": " are skipped, and the result is nullopt only when the file will not open.
 */
#include "client_report.h"

#include <fstream>

namespace ember::test {

std::optional<ClientReport> read_client_report(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  ClientReport report;
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    std::string value = line.substr(colon + 2);
    if (key == "argument") {
      report.arguments.push_back(std::move(value));
    } else {
      report.facts[key] = std::move(value);
    }
  }
  return report;
}

}  // namespace ember::test
