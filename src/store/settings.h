#pragma once
// The settings file launcher.json: the remembered user, the "Remember me on this PC"
// box and the chosen language. Loading never fails (defaults); saving is silent.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ember {

struct Settings {
  std::string username;
  std::string secret;  // hex of the password's UTF-8 bytes; empty when the keyring holds it
  bool remember = true;
  std::string language;
  bool operator==(const Settings&) const = default;
};

// Reads <config_dir>/launcher.json; any fault gives the defaults.
Settings load_settings();
Settings load_settings_from(const std::filesystem::path& config_directory);

// The password to put in the Password field: from the keyring, or from a hex
// `secret` left by an older save; empty when "remember" is off or nothing decodes.
std::string remembered_password(const Settings& settings);

// Writes launcher.json (mode 600, via launcher.json.tmp) after a successful sign-in.
void save_settings(std::string_view username, std::string_view password, bool remember,
                   std::string_view language);
void save_settings_to(const std::filesystem::path& config_directory, std::string_view username,
                      std::string_view password, bool remember, std::string_view language);

std::string encode_secret(std::string_view password);
std::optional<std::string> decode_secret(std::string_view secret);

}  // namespace ember
