#pragma once
// Checks a signed metadata document the way a launcher would count its signatures,
// with OpenSSL directly, so the devserver's signing is judged by code of its own.

#include <string>

#include <nlohmann/json.hpp>

namespace ember::test {

// How many of the document's signatures are valid Ed25519 signatures, over the
// canonical text of its "signed", by keys that `root_signed` lists for `role`.
int valid_signatures(const nlohmann::json& document, const nlohmann::json& root_signed,
                     const std::string& role);

// The key ids `root_signed` lists for `role`.
std::vector<std::string> role_keyids(const nlohmann::json& root_signed, const std::string& role);

}  // namespace ember::test
