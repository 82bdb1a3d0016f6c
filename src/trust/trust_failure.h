#pragma once
// Every sentence the trust module says, in one place. A role is named the way a player
// reads it ("timestamp", "targets", or a delegated role by its name in quotes).

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"

namespace ember::trust {

Failure no_signed_metadata();
Failure unreadable_metadata(std::string_view role, std::string_view detail);
Failure expired_metadata(std::string_view role, std::time_t expires);
Failure older_metadata(std::string_view role, std::uint64_t version, std::uint64_t trusted);
Failure unexpected_version(std::string_view role, std::uint64_t version, std::uint64_t expected);
Failure too_few_signatures(std::string_view role, std::uint64_t valid, std::uint64_t threshold);
Failure repeated_signature(std::string_view role);
Failure metadata_mismatch(std::string_view role, std::string_view lister);
Failure role_not_in_snapshot(std::string_view role);
Failure role_dropped_from_snapshot(std::string_view role);
Failure listed_version_went_back(std::string_view role, std::uint64_t version,
                                 std::uint64_t trusted);
Failure too_many_roles_searched(std::string_view target, std::size_t bound);
Failure target_not_listed(std::string_view target);
Failure target_mismatch(std::string_view target);
Failure metadata_not_saved(std::string_view role, std::error_code error);
Failure no_trusted_root(std::string_view reason);
Failure refresh_needed();
Failure stopped();

}  // namespace ember::trust
