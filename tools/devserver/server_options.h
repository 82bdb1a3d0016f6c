#pragma once
// Everything the server is told on its command line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace ember::devserver {

struct LaunchValues {
  std::string host = "127.0.0.1";
  std::int64_t gateway_port = 2180;
  std::int64_t chat_port = 2191;
  std::int64_t instance_id = 481;
};

struct ServerOptions {
  std::string bind = "127.0.0.1";
  int port = 8787;  // 0: the system picks a free one
  std::filesystem::path data_dir = "devserver-data";
  std::optional<std::filesystem::path> game_dir;
  std::optional<std::filesystem::path> runtime_dir;
  std::optional<std::filesystem::path> cert_file;
  std::optional<std::filesystem::path> key_file;
  std::optional<std::filesystem::path> port_file;
  bool registration_open = true;
  std::string launcher_min;
  std::string launcher_url;
  std::string game_version;
  std::string runtime_version;
  LaunchValues launch;
  std::int64_t max_rate_kib = 0;  // file answers slowed to this many KiB/s; 0: no limit
  std::optional<std::filesystem::path> generate_lists;  // write the lists, then exit
  // The publisher's keys and root chain: with them the lists are published signed.
  std::optional<std::filesystem::path> signing_keys;
  bool rotate_root = false;  // replace the root key in signing_keys, then exit
  // The root key the last root names, kept outside signing_keys, for a rotation.
  std::optional<std::filesystem::path> root_key;
  bool help = false;
};

Result<ServerOptions> parse_options(const std::vector<std::string>& args);

std::string usage_text();

// Refuses a signing keys folder that is, lies inside or contains a folder the options
// publish (--game, --runtime, the --generate-lists output): whatever is in those goes
// to every launcher, and private keys must never be among it.
Outcome check_keys_folder_apart(const ServerOptions& options);

}  // namespace ember::devserver
