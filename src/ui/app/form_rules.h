#pragma once
// The form's rules, apart from any drawing: what may be clicked in which server
// state, what is checked before a Play press sends anything, and which servers the
// worker gets.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "progress/phase.h"

namespace ember {

inline constexpr std::size_t USERNAME_LIMIT = 24;
inline constexpr std::size_t EMAIL_LIMIT = 254;
inline constexpr std::size_t PASSWORD_LIMIT = 256;

struct FormFields {
  std::string username;
  std::string email;
  std::string password;
  std::string repeat;
  bool create_mode = false;
};

// Success when the form may be sent, else the first failed check's sentence.
Outcome validate_form(const FormFields& fields);

// "Create account" is open while the server is still being asked, or when it
// answered and takes new accounts.
bool create_tab_enabled(const ServerState& server);

// The main button only works once a server has answered.
bool main_button_clickable(const ServerState& server);

// The probe's server alone when it found one, otherwise every candidate.
std::vector<std::string> job_servers(const std::optional<std::string>& server_url,
                                     const std::vector<std::string>& candidates);

// The first busy sentence of a Play press.
std::string start_sentence(bool create_mode);

}  // namespace ember
