#include "store/settings.h"

#include <span>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "base/small_file.h"
#include "base/strict_json_document.h"
#include "base/text.h"
#include "store/directories.h"
#include "store/keyring.h"

namespace ember {
namespace {

// launcher.json's rules over its document: one object; a known key holds its own type,
// "username" must be there, anything else is ignored whatever it holds. Repeated keys
// were refused while reading.
std::optional<Settings> settings_of(const nlohmann::json& document) {
  if (!document.is_object() || !document.contains("username")) return std::nullopt;
  Settings settings{.username = {}, .secret = {}, .remember = false, .language = {}};
  for (const auto& [key, value] : document.items()) {
    if (key == "username" || key == "secret" || key == "language") {
      if (!value.is_string()) return std::nullopt;
      std::string& field = key == "username" ? settings.username
                           : key == "secret" ? settings.secret
                                             : settings.language;
      field = value.get<std::string>();
    } else if (key == "remember") {
      if (!value.is_boolean()) return std::nullopt;
      settings.remember = value.get<bool>();
    }
  }
  return settings;
}

// The folder is made first (an error there is left for the open to report); every
// failure stops silently, and a launcher.json.tmp left behind is truncated by the
// next save.
void write_settings_file(const std::filesystem::path& directory, const std::string& text) {
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  (void)replace_small_file(directory / "launcher.json", text, FileAccess::OwnerOnly,
                           Durability::Flushed);
}

}  // namespace

std::optional<Settings> parse_settings(std::string_view text) {
  // Only the root's members are built: what an unknown key holds is never read.
  StrictDocumentRules rules;
  rules.wanted = [](std::span<const JsonStep> path) {
    return path.size() == 1 && !path.front().element;
  };
  const auto document = read_strict_document(text, rules);
  if (!document) return std::nullopt;
  return settings_of(*document);
}

std::optional<std::string> serialise_settings(const Settings& settings) {
  if (!text::is_valid_utf8(settings.username) || !text::is_valid_utf8(settings.secret) ||
      !text::is_valid_utf8(settings.language))
    return std::nullopt;
  nlohmann::ordered_json object;
  object["username"] = settings.username;
  object["secret"] = settings.secret;
  object["remember"] = settings.remember;
  object["language"] = settings.language;
  try {
    return object.dump(2);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Settings load_settings() { return load_settings_from(config_dir()); }

Settings load_settings_from(const std::filesystem::path& config_directory) {
  const auto text = read_small_file(config_directory / "launcher.json", MAX_SETTINGS_FILE_BYTES);
  if (!text) return Settings{};
  return parse_settings(*text).value_or(Settings{});
}

std::string remembered_password(const Settings& settings) {
  return remembered_password(settings, system_keyring());
}

std::string remembered_password(const Settings& settings, Keyring& keyring) {
  if (!settings.remember) return {};
  // A hex secret is what the newest save wrote when no keyring answered; only an
  // empty one means the password went to the keyring.
  if (!settings.secret.empty()) return decode_secret(settings.secret).value_or(std::string{});
  return keyring.lookup(settings.username).value_or(std::string{});
}

std::optional<Settings> signed_in_record(std::string_view username, bool remember,
                                         std::string_view language) {
  Settings record;
  record.remember = remember;
  record.language = std::string(language);
  if (remember) record.username = std::string(username);
  if (!serialise_settings(record)) return std::nullopt;
  return record;
}

PasswordPlace keep_password(Keyring& keyring, std::string_view username, std::string_view password,
                            bool remember) {
  if (!remember) {
    keyring.forget();
    return PasswordPlace::Nowhere;
  }
  switch (keyring.store(username, password)) {
    case KeyringOutcome::Stored: return PasswordPlace::Keyring;  // `secret` stays empty
    case KeyringOutcome::Unavailable: return PasswordPlace::File;
    case KeyringOutcome::Refused:
      break;  // a keyring that is there said no: the password is not kept anywhere
  }
  return PasswordPlace::Nowhere;
}

void write_settings(const std::filesystem::path& config_directory, const Settings& record) {
  if (const auto text = serialise_settings(record)) write_settings_file(config_directory, *text);
}

std::string encode_secret(std::string_view password) { return to_hex(password); }

std::optional<std::string> decode_secret(std::string_view secret) {
  if (secret.empty()) return std::nullopt;
  auto bytes = bytes_from_hex(secret);
  if (!bytes) return std::nullopt;
  if (!text::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace ember
