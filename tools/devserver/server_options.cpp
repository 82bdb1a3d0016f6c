/*
 * Turns command-line words into ServerOptions and checks how options combine. parse_options looks
 * each value-taking name up in a table built by value_options, whose closures write straight into
 * one ServerOptions and a wider port variable. Flags are handled before that lookup, and the
 * checks tying options together run only after every word is read, so their order on the line does
 * not matter. check_keys_folder_apart is a separate check on options already parsed.
 */
#include "server_options.h"

#include <charconv>
#include <functional>
#include <map>
#include <utility>

#include "safe_path.h"

namespace ember::devserver {
namespace {

// Accepts only a whole decimal integer that fits int64: "", "80x", " 80", "+80" and values beyond
// the range all give nothing.
std::optional<std::int64_t> integer(const std::string& text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// What an option that takes a value does with it.
using ValueOption = std::function<Outcome(const std::string&)>;

// The closure keeps a reference to its target, so the map holding it must not outlive the options
// it writes into.
ValueOption text_option(std::string& target) {
  return [&target](const std::string& value) -> Outcome {
    target = value;
    return {};
  };
}

// Any non-empty text is stored; whether the path exists is not checked here.
ValueOption path_option(std::optional<std::filesystem::path>& target) {
  return [&target](const std::string& value) -> Outcome {
    if (value.empty()) return Failure{ErrorCode::InvalidInput, "an empty path was given"};
    target = value;
    return {};
  };
}

// Bounds are inclusive: with 1 and 65535, "0" and "65536" are both refused, and the message names
// the range.
ValueOption number_option(std::int64_t& target, std::int64_t low, std::int64_t high) {
  return [&target, low, high](const std::string& value) -> Outcome {
    auto parsed = integer(value);
    if (!parsed || *parsed < low || *parsed > high) {
      return Failure{ErrorCode::InvalidInput, "'" + value + "' is not a number from " +
                                                  std::to_string(low) + " to " +
                                                  std::to_string(high)};
    }
    target = *parsed;
    return {};
  };
}

// Every option that takes a value, by name, writing into `options` (the port into
// `port`, which is checked as a wider number first).
std::map<std::string, ValueOption> value_options(ServerOptions& options, std::int64_t& port) {
  // A later occurrence of an option calls its handler again and overwrites the earlier value.
  return {
      {"--bind", text_option(options.bind)},
      {"--port", number_option(port, 0, 65535)},
      {"--port-file", path_option(options.port_file)},
      {"--data",
       [&options](const std::string& value) -> Outcome {
         // data_dir is not optional, so this sets it directly rather than through path_option,
         // keeping the same refusal of empty text.
         if (value.empty()) return Failure{ErrorCode::InvalidInput, "an empty path was given"};
         options.data_dir = value;
         return {};
       }},
      {"--game", path_option(options.game_dir)},
      {"--runtime", path_option(options.runtime_dir)},
      {"--cert", path_option(options.cert_file)},
      {"--key", path_option(options.key_file)},
      {"--registration",
       [&options](const std::string& value) -> Outcome {
         if (value != "on" && value != "off")
           return Failure{ErrorCode::InvalidInput, "expected 'on' or 'off'"};
         options.registration_open = value == "on";
         return {};
       }},
      {"--launcher-min", text_option(options.launcher_min)},
      {"--launcher-url", text_option(options.launcher_url)},
      {"--game-version", text_option(options.game_version)},
      {"--runtime-version", text_option(options.runtime_version)},
      {"--launch-host", text_option(options.launch.host)},
      {"--gateway-port", number_option(options.launch.gateway_port, 1, 65535)},
      {"--chat-port", number_option(options.launch.chat_port, 1, 65535)},
      {"--instance-id", number_option(options.launch.instance_id, INT64_MIN, INT64_MAX)},
      {"--max-rate", number_option(options.max_rate_kib, 0, INT64_MAX / 1024)},
      {"--generate-lists", path_option(options.generate_lists)},
      {"--signing-keys", path_option(options.signing_keys)},
      {"--root-key", path_option(options.root_key)},
  };
}

}  // namespace

std::string usage_text() {
  return R"(Usage: emberfallow-devserver [options]

A local game server for development, demos and tests: accounts, sign-in, the game
and runtime file lists made from two folders, and the files themselves.

  --bind ADDR            address to listen on (default 127.0.0.1)
  --port N               port to listen on; 0 lets the system pick (default 8787)
  --port-file FILE       write the port in use to FILE once listening
  --data DIR             accounts and digest caches (default ./devserver-data)
  --game DIR             folder published as the game files (/client/...)
  --runtime DIR          folder published as the Wine runtime (/client/runtime/linux/...)
  --cert FILE --key FILE serve HTTPS with this PEM certificate chain and key
  --registration on|off  whether new accounts may be created (default on)
  --launcher-min VER     lowest launcher version the game list allows
  --launcher-url URL     where players get a newer launcher
  --game-version V       version text of the game list (default: from its content)
  --runtime-version V    version text of the runtime list (default: from its content)
  --launch-host HOST     game world host handed out at sign-in (default 127.0.0.1)
  --gateway-port N       (default 2180)
  --chat-port N          (default 2191)
  --instance-id N        (default 481)
  --max-rate KIB         send files at most this many KiB per second, so a demo
                         shows its progress (default 0: no limit)
  --generate-lists OUT   write OUT/client/... (both lists and every file) for a
                         static web server, then exit
  --signing-keys DIR     sign the lists: an Ed25519 key per role and the chain of
                         root metadata live in DIR (made on first use, owner only);
                         the signed metadata is published under /metadata/ and
                         written by --generate-lists as OUT/metadata/
  --rotate-root          with --signing-keys: replace the root key, publish the
                         next root signed by the old and the new key, then exit
  --root-key FILE        with --rotate-root: the root key the last root names, when
                         it is kept outside the signing keys folder
  --help                 show this text
)";
}

Result<ServerOptions> parse_options(const std::vector<std::string>& args) {
  ServerOptions options;
  // Starts from the default 8787, so leaving out --port keeps it.
  std::int64_t port = options.port;
  const auto with_value = value_options(options, port);

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    // Only words starting with "--" are split at their first "=": "--port=9000" gives name
    // "--port" and value "9000", "--bind=" gives an empty value, and "-h=x" stays whole and is
    // unknown.
    if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // A flag written with "=" still counts: "--help=x" sets help and drops the text after "=".
    if (name == "--help" || name == "-h") {
      options.help = true;
      continue;
    }
    // "--rotate-root=yes" passes this test, finds no handler and is reported as unknown under the
    // whole word.
    if (name == "--rotate-root" && !inline_value) {
      options.rotate_root = true;
      continue;
    }
    auto handler = with_value.find(name);
    if (handler == with_value.end()) {
      return Failure{ErrorCode::InvalidInput, "unknown option '" + args[i] + "' (see --help)"};
    }
    std::string value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Failure{ErrorCode::InvalidInput, name + " needs a value (see --help)"};
    }
    // The handler's message gets the option name in front, e.g. "--port: '70000' is not a number
    // from 0 to 65535".
    if (auto set = handler->second(value); !set)
      return set.failure().reworded(name + ": " + set.error());
  }
  // Fits in int: the --port handler allowed only 0 to 65535.
  options.port = static_cast<int>(port);
  // Giving exactly one of the two is refused; giving neither is allowed.
  if (options.cert_file.has_value() != options.key_file.has_value()) {
    return Failure{ErrorCode::InvalidInput, "--cert and --key go together"};
  }
  if (options.rotate_root && !options.signing_keys) {
    return Failure{ErrorCode::InvalidInput, "--rotate-root needs --signing-keys"};
  }
  if (options.root_key && !options.rotate_root) {
    return Failure{ErrorCode::InvalidInput, "--root-key goes with --rotate-root"};
  }
  return options;
}

Outcome check_keys_folder_apart(const ServerOptions& options) {
  // Without signing keys there is nothing to keep apart.
  if (!options.signing_keys) return {};
  const std::filesystem::path& keys = *options.signing_keys;
  const std::pair<const char*, const std::optional<std::filesystem::path>*> published[] = {
      {"--game", &options.game_dir},
      {"--runtime", &options.runtime_dir},
      {"--generate-lists", &options.generate_lists}};
  for (const auto& [option, folder] : published) {
    if (!*folder) continue;
    // Checked both ways: inside means the keys folder is the published folder or lies beneath it;
    // contains means the published folder lies beneath the keys folder; both at once means they
    // are one folder.
    const bool inside = same_or_inside(**folder, keys);
    const bool contains = same_or_inside(keys, **folder);
    if (!inside && !contains) continue;
    // Example: --signing-keys /srv/game/keys with --game /srv/game is inside only, so the message
    // reads "lies inside the folder of --game /srv/game".
    const char* relation = inside && contains ? " is the folder of "
                           : inside           ? " lies inside the folder of "
                                              : " contains the folder of ";
    // Only the first conflict is reported, in the order --game, --runtime, --generate-lists.
    return Failure{ErrorCode::InvalidInput,
                   "--signing-keys " + keys.string() + relation + option + " " +
                       (*folder)->string() +
                       ", whose files are published, so the private keys would be too; keep "
                       "them in a folder outside every published one"};
  }
  return {};
}

}  // namespace ember::devserver
