#pragma once
// What a root is checked for wherever one is taken in: its own signatures, and whether a
// role's signers changed from one root to the next.

#include <string>
#include <string_view>

#include "base/result.h"
#include "trust/metadata.h"

namespace ember::trust {

// Reads a root and checks it carries its own threshold of signatures.
Result<Metadata> self_signed_root(std::string_view bytes);

// Whether `role` has the same threshold of the same keys in both roots: the same ids,
// and under each id the same key (ids are taken as given, so a key may change under one).
bool same_keys(const Metadata& old_root, const Metadata& new_root, const std::string& role);

}  // namespace ember::trust
