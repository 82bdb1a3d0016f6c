#include "store/settings.h"

#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/hex.h"
#include "base/small_file.h"
#include "base/strict_json_reader.h"
#include "base/text.h"
#include "store/directories.h"
#include "store/keyring.h"

namespace ember {
namespace {

// Reads launcher.json: every rule of the record is checked as its event arrives.
class SettingsReader final : public StrictJsonReader {
 public:
  Settings settings{.username = {}, .secret = {}, .remember = false, .language = {}};
  bool has_username = false;

  bool null() override { return value(Kind::Other); }
  bool boolean(bool v) override {
    if (!value(Kind::Boolean)) return false;
    if (depth() == 1 && key_ == "remember") settings.remember = v;
    return true;
  }
  bool number_integer(number_integer_t) override { return value(Kind::Other); }
  bool number_unsigned(number_unsigned_t) override { return value(Kind::Other); }
  bool number_float(number_float_t, const string_t&) override { return value(Kind::Other); }
  bool string(string_t& v) override {
    if (!value(Kind::String)) return false;
    if (depth() != 1) return true;
    if (key_ == "username") {
      settings.username = std::move(v);
      has_username = true;
    } else if (key_ == "secret") {
      settings.secret = std::move(v);
    } else if (key_ == "language") {
      settings.language = std::move(v);
    }
    return true;
  }

  bool start_object(std::size_t) override { return value(Kind::Object) && enter(); }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return value(Kind::Other) && enter(); }
  bool end_array() override { return leave(); }

  bool key(string_t& k) override {
    if (depth() != 1) return true;              // keys inside an ignored value do not matter
    if (!seen_.insert(k).second) return false;  // a repeated key
    key_ = std::move(k);
    return true;
  }

 private:
  enum class Kind { Boolean, String, Object, Other };

  // A value begins at the current depth: the root must be an object, and a known key
  // of the root object must hold its own type.
  bool value(Kind kind) const {
    if (depth() == 0) return kind == Kind::Object;
    if (depth() != 1) return true;
    if (key_ == "username" || key_ == "secret" || key_ == "language") return kind == Kind::String;
    if (key_ == "remember") return kind == Kind::Boolean;
    return true;  // unknown keys are ignored, whatever they hold
  }

  std::string key_;
  std::set<std::string> seen_;
};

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
  SettingsReader reader;
  if (!read_strict_json(text, reader) || !reader.has_username) return std::nullopt;
  return std::move(reader.settings);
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
