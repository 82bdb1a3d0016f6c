#pragma once
// The one byte form of a JSON document that signatures are made over and checked
// against: keys sorted by their bytes, no white space, only the quote and the
// backslash escaped in strings, integers only. Signer and verifier must agree on every
// byte, so both use this one encoder.

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace ember::trust {

// The canonical bytes of a document, or a failure (InvalidInput) for one holding a
// number with a fraction or exponent, which has no canonical form.
Result<std::string> canonical_json(const nlohmann::json& document);

}  // namespace ember::trust
