/*
 * Turns each failure of the signed-metadata checks into a Failure holding one English sentence for
 * the player. Most results carry ErrorCode::Damaged through damaged(); refresh_needed and stopped
 * use their own codes, and metadata_not_saved keeps the system error. The sentences share a few
 * private pieces: subject() names the role, and be/have/they/need pick the verb forms that agree
 * with it. Nothing is shared between calls; each function builds its text from its arguments
 * alone.
 */
#include "trust/trust_failure.h"

#include <cstdio>

#include "base/system_error_text.h"

namespace ember::trust {
namespace {

// Only these four role names are written bare in a sentence; every other name is quoted as a
// delegated role.
bool top_level(std::string_view role) {
  return role == "root" || role == "timestamp" || role == "snapshot" || role == "targets";
}

// "The server's signed timestamp" or "The server's signed role “release”".
std::string subject(std::string_view role) {
  if (top_level(role)) return "The server's signed " + std::string(role);
  return "The server's signed role \"" + std::string(role) + "\"";
}

// "targets" reads as a plural; every other role as one thing.
std::string_view be(std::string_view role) { return role == "targets" ? "are" : "is"; }
std::string_view have(std::string_view role) { return role == "targets" ? "have" : "has"; }
std::string_view they(std::string_view role) { return role == "targets" ? "they" : "it"; }
std::string_view need(std::string_view role) { return role == "targets" ? "need" : "needs"; }

// gmtime_r gives the time in UTC whatever the local time zone is. tm_year counts from 1900 and
// tm_mon counts from 0, which is why the format adds 1900 and 1; for example, 0 gives "1970-01-01
// at 00:00 UTC". snprintf truncates to the 64-byte buffer rather than writing past it.
std::string day_and_time(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d at %02d:%02d UTC", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min);
  return text;
}

std::string number(std::uint64_t value) { return std::to_string(value); }

// Every server-side failure below goes through this helper, so all of them share the Damaged code.
Failure damaged(std::string sentence) { return Failure(ErrorCode::Damaged, std::move(sentence)); }

}  // namespace

Failure no_signed_metadata() { return damaged("The server offers no signed metadata."); }

Failure unreadable_metadata(std::string_view role, std::string_view detail) {
  return damaged(subject(role) + " cannot be read: " + std::string(detail) + ".");
}

Failure expired_metadata(std::string_view role, std::time_t expires) {
  return damaged(subject(role) + " expired on " + day_and_time(expires) + ".");
}

Failure older_metadata(std::string_view role, std::uint64_t version, std::uint64_t trusted) {
  return damaged(subject(role) + " " + std::string(be(role)) +
                 " older than the one this launcher already trusts (version " + number(version) +
                 ", trusted " + number(trusted) + ").");
}

Failure unexpected_version(std::string_view role, std::uint64_t version, std::uint64_t expected) {
  return damaged(subject(role) + " " + std::string(have(role)) + " version " + number(version) +
                 " where version " + number(expected) + " was expected.");
}

Failure too_few_signatures(std::string_view role, std::uint64_t valid, std::uint64_t threshold) {
  // For "targets" with 1 valid key and a threshold of 2 this reads "The server's signed targets
  // are signed by 1 of the 2 keys they need."; for "release" with 0 and 1 it reads "...role
  // "release" is signed by 0 of the 1 key it needs."
  return damaged(subject(role) + " " + std::string(be(role)) + " signed by " + number(valid) +
                 " of the " + number(threshold) + (threshold == 1 ? " key " : " keys ") +
                 std::string(they(role)) + " " + std::string(need(role)) + ".");
}

Failure repeated_signature(std::string_view role) {
  return damaged(subject(role) + " " + std::string(have(role)) +
                 " two signatures by the same key.");
}

Failure metadata_mismatch(std::string_view role, std::string_view lister) {
  return damaged(subject(role) + " " + std::string(be(role)) +
                 " not the file of the length and hashes the signed " + std::string(lister) +
                 " gives.");
}

// The snapshot is the subject of this sentence, so the role is named by top_level() directly
// rather than through subject().
Failure role_not_in_snapshot(std::string_view role) {
  return damaged(
      "The server's signed snapshot does not list " +
      (top_level(role) ? "the " + std::string(role) : "the role \"" + std::string(role) + "\"") +
      ".");
}

// Here the name is always quoted, even for a top-level role.
Failure role_dropped_from_snapshot(std::string_view role) {
  return damaged("The server's signed snapshot no longer lists \"" + std::string(role) +
                 "\", which the trusted one lists.");
}

Failure listed_version_went_back(std::string_view role, std::uint64_t version,
                                 std::uint64_t trusted) {
  return damaged("The server's signed snapshot lists \"" + std::string(role) +
                 "\" at an older version than the trusted one (version " + number(version) +
                 ", trusted " + number(trusted) + ").");
}

Failure too_many_roles_searched(std::string_view target, std::size_t bound) {
  return damaged("The search for \"" + std::string(target) + "\" went through more than " +
                 std::to_string(bound) + " signed roles.");
}

Failure target_not_listed(std::string_view target) {
  return damaged("The server's signed targets do not list \"" + std::string(target) + "\".");
}

Failure target_mismatch(std::string_view target) {
  return damaged("The server's file \"" + std::string(target) +
                 "\" does not match its signed length and hashes.");
}

// The role is written bare here, not through subject(). Failure::of_system receives the error_code
// together with its readable text.
Failure metadata_not_saved(std::string_view role, std::error_code error) {
  return Failure::of_system(error, "The trusted " + std::string(role) +
                                       " metadata could not be saved: " + system_error_text(error) +
                                       ".");
}

Failure no_trusted_root(std::string_view reason) {
  // The reason may be a whole sentence of its own: it goes on after the colon.
  std::string clause(reason);
  // Only one trailing period is dropped, and only a leading "The " is lowercased. For example,
  // "The root is expired." becomes "...cannot be used: the root is expired."
  if (!clause.empty() && clause.back() == '.') clause.pop_back();
  if (clause.starts_with("The ")) clause[0] = 't';
  return damaged("The trusted root of signed releases cannot be used: " + clause + ".");
}

// This failure comes from the caller's order of calls, not from the server, so it uses Internal
// rather than Damaged.
Failure refresh_needed() {
  return Failure(ErrorCode::Internal, "The signed metadata was searched before it was refreshed.");
}

Failure stopped() {
  return Failure(ErrorCode::Stopped, "The check of signed metadata was stopped.");
}

}  // namespace ember::trust
