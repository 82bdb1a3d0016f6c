/*
 * Holds the form's checks apart from any drawing. Validation runs its rules in a fixed order and
 * stops at the first one that fails. The rest decide, from the server state, which tab and button
 * work, and which servers a job gets.
 */
#include "ui/app/form_rules.h"

#include "base/text.h"

namespace ember {

Outcome validate_form(const FormFields& fields) {
  if (text::trim_white_space(fields.username).empty() || fields.password.empty()) {
    return Failure{ErrorCode::InvalidInput, "Enter your username and password."};
  }
  if (!fields.create_mode) return {};
  // Only an '@' somewhere in the trimmed text is needed, so "a@" passes.
  if (text::trim_white_space(fields.email).find('@') == std::string::npos) {
    return Failure{ErrorCode::InvalidInput, "Enter your e-mail address."};
  }
  // Counted in UTF-8 characters, not bytes: "ééééé" is ten bytes but five characters, so it fails.
  if (text::utf8_length(fields.password) < 6) {
    return Failure{ErrorCode::InvalidInput, "The password needs at least 6 characters."};
  }
  if (fields.password != fields.repeat)
    return Failure{ErrorCode::InvalidInput, "The two passwords are different."};
  return {};
}

bool create_tab_enabled(const ServerState& server) {
  // Checking has no info to read yet, so the tab stays open until the server answers.
  if (server.is<ServerState::Checking>()) return true;
  const ServerInfo* info = server.info();
  return info && info->registration_open;
}

bool main_button_clickable(const ServerState& server) { return server.is<ServerState::Online>(); }

std::vector<std::string> job_servers(const std::optional<std::string>& server_url,
                                     const std::vector<std::string>& candidates) {
  if (server_url) return {*server_url};
  return candidates;
}

std::string start_sentence(bool create_mode) {
  return create_mode ? "Creating your account..." : "Signing in...";
}

}  // namespace ember
