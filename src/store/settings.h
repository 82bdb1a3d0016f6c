#pragma once
// The settings file launcher.json: the remembered user, the "Remember me on this PC"
// box and the chosen language. Loading never fails (defaults); saving is silent.
//
// The remembered password lives in the desktop keyring (keyring.h) and `secret` is
// written empty; only when no Secret Service answers does it go into the owner-only
// file as hex. A hex `secret` from such a save (or an older launcher) still fills the
// Password field and moves into the keyring at the next save.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ember {

class Keyring;

struct Settings {
  std::string username;
  std::string secret;  // hex of the password's UTF-8 bytes; empty when the keyring holds it
  bool remember = true;
  std::string language;
  bool operator==(const Settings&) const = default;
};

// launcher.json is four short fields; anything larger is not ours.
inline constexpr std::size_t MAX_SETTINGS_FILE_BYTES = 64 * 1024;

// Reads <config_dir>/launcher.json; any fault gives the defaults.
Settings load_settings();
Settings load_settings_from(const std::filesystem::path& config_directory);

// The record a launcher.json text holds, or nothing when it breaks any rule (not one
// JSON object, trailing text, a repeated key, a known key of the wrong type, no
// "username", nested deeper than MAX_JSON_NESTING, not UTF-8).
std::optional<Settings> parse_settings(std::string_view text);

// launcher.json's exact text: pretty, two-space indent, keys in record order, no
// trailing newline. Nothing when a text field is not UTF-8.
std::optional<std::string> serialise_settings(const Settings& settings);

// The password to put in the Password field: from a hex `secret` when the file holds
// one, else from the keyring; empty when "remember" is off or nothing decodes.
std::string remembered_password(const Settings& settings);
std::string remembered_password(const Settings& settings, Keyring& keyring);

// Settings are saved after a successful sign-in through SettingsSaver
// (settings_saver.h), which runs the two halves of a save apart so that nothing waits
// for the keyring: the record as it is written before the keyring has answered
// (nothing when a field cannot be written as JSON), and the keyring's part, which tells
// where the password ended up. `File` means no Secret Service answered, so `secret`
// must hold the hex.
enum class PasswordPlace { Keyring, File, Nowhere };
std::optional<Settings> signed_in_record(std::string_view username, bool remember,
                                         std::string_view language);
PasswordPlace keep_password(Keyring& keyring, std::string_view username, std::string_view password,
                            bool remember);
// Writes launcher.json silently (mode 600, via launcher.json.tmp).
void write_settings(const std::filesystem::path& config_directory, const Settings& record);

std::string encode_secret(std::string_view password);
std::optional<std::string> decode_secret(std::string_view secret);

}  // namespace ember
