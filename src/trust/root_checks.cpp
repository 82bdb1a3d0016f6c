/*
 * Checks a root against its own keys, and compares one role's signers between two roots.
 */
#include "trust/root_checks.h"

#include "trust/signature_check.h"

namespace ember::trust {

Result<Metadata> self_signed_root(std::string_view bytes) {
  auto root = read_metadata(bytes, "root", "root");
  if (!root) return root.failure();
  // roles.at("root") cannot throw here, because reading a root already requires all four top-level
  // roles.
  if (auto signed_ok = check_threshold(*root, root->keys, root->roles.at("root"), "root");
      !signed_ok) {
    return signed_ok.failure();
  }
  return root;
}

bool same_keys(const Metadata& old_root, const Metadata& new_root, const std::string& role) {
  const RoleKeys& before = old_root.roles.at(role);
  const RoleKeys& after = new_root.roles.at(role);
  // keyids are compared as ordered lists, so the same ids in a different order count as a change.
  if (before.threshold != after.threshold || before.keyids != after.keyids) return false;
  for (const auto& keyid : after.keyids) {
    const auto old_key = old_root.keys.find(keyid);
    const auto new_key = new_root.keys.find(keyid);
    // An id missing from both key maps counts as unchanged. For an id present in both, only the
    // public value is compared.
    if ((old_key == old_root.keys.end()) != (new_key == new_root.keys.end())) return false;
    if (old_key != old_root.keys.end() &&
        old_key->second.public_value != new_key->second.public_value) {
      return false;
    }
  }
  return true;
}

}  // namespace ember::trust
