/*
 * Decides whether a delegated role may speak for a target name, either by a SHA-256 prefix or by
 * glob patterns matched one '/'-separated part at a time. path_matches_pattern walks both strings
 * part by part and hands each pair of parts to part_matches. part_matches is a glob matcher that
 * backtracks to its latest '*' and calls set_matches for each "[...]".
 */
#include "trust/path_pattern.h"

#include "trust/file_check.h"

namespace ember::trust {
namespace {

// One character against a set "[...]" starting at `pattern[at]`; on a match (or not)
// `at` moves past the set. A '[' without its ']' is a plain character.
bool set_matches(std::string_view pattern, std::size_t& at, char c, bool& is_set) {
  std::size_t end = at + 1;
  // In "[!]a]" the '!' negates the set and the ']' right after it is a member, so the set means
  // "neither ']' nor 'a'".
  if (end < pattern.size() && pattern[end] == '!') ++end;
  if (end < pattern.size() && pattern[end] == ']') ++end;  // a leading ']' is a member
  while (end < pattern.size() && pattern[end] != ']') ++end;
  if (end >= pattern.size()) {
    is_set = false;
    return false;
  }
  is_set = true;
  std::size_t i = at + 1;
  const bool negated = pattern[i] == '!';
  if (negated) ++i;
  bool found = false;
  while (i < end) {
    // A '-' between two characters makes an inclusive range by char value, so in "[a-c]" 'b'
    // matches. A '-' that comes first or last, as in "[a-]", is a plain member.
    if (i + 2 < end && pattern[i + 1] == '-') {
      if (pattern[i] <= c && c <= pattern[i + 2]) found = true;
      i += 3;
    } else {
      if (pattern[i] == c) found = true;
      ++i;
    }
  }
  at = end + 1;
  return found != negated;
}

// fnmatch without special rules for '/' or a leading '.': one part has none.
bool part_matches(std::string_view name, std::string_view pattern) {
  std::size_t n = 0, p = 0;
  std::size_t star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // star_p is where matching resumes after the latest '*', and star_n is the name position
      // that '*' has reached so far.
      star_p = ++p;
      star_n = n;
      continue;
    }
    if (p < pattern.size()) {
      if (pattern[p] == '?') {
        ++p;
        ++n;
        continue;
      }
      if (pattern[p] == '[') {
        std::size_t after = p;
        bool is_set = false;
        const bool matched = set_matches(pattern, after, name[n], is_set);
        if (is_set && matched) {
          p = after;
          ++n;
          continue;
        }
        // A '[' with no closing ']' matches only a literal '['. A real set that does not match
        // falls through to backtracking.
        if (!is_set && name[n] == '[') {
          ++p;
          ++n;
          continue;
        }
      } else if (pattern[p] == name[n]) {
        ++p;
        ++n;
        continue;
      }
    }
    // On a mismatch, the latest '*' takes one more character and matching restarts after it. For
    // "ab.txt" against "*.txt", it retries from n=1 and then n=2, where ".txt" matches.
    if (star_p == std::string_view::npos) return false;
    p = star_p;
    n = ++star_n;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing '*'s match an empty rest, so "ab" matches "ab*" and an empty part matches "*".
  return p == pattern.size();
}

}  // namespace

bool path_matches_pattern(std::string_view target, std::string_view pattern) {
  while (true) {
    const std::size_t target_slash = target.find('/');
    const std::size_t pattern_slash = pattern.find('/');
    if ((target_slash == std::string_view::npos) != (pattern_slash == std::string_view::npos)) {
      return false;
    }
    if (!part_matches(target.substr(0, target_slash), pattern.substr(0, pattern_slash)))
      return false;
    if (target_slash == std::string_view::npos) return true;
    target.remove_prefix(target_slash + 1);
    pattern.remove_prefix(pattern_slash + 1);
  }
}

bool role_covers_target(const DelegatedRole& role, std::string_view target) {
  // When prefixes are given, the paths are never consulted.
  if (role.path_hash_prefixes) {
    const std::string digest = hex_digest("sha256", target).value_or("");
    for (const auto& prefix : *role.path_hash_prefixes) {
      if (digest.starts_with(prefix)) return true;
    }
    return false;
  }
  if (role.paths) {
    for (const auto& pattern : *role.paths) {
      if (path_matches_pattern(target, pattern)) return true;
    }
  }
  return false;
}

}  // namespace ember::trust
