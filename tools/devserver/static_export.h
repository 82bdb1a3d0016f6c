#pragma once
// Writes what a plain web server or CDN needs to publish the game files:
//   OUT/client/manifest.json, OUT/client/files/...,
//   OUT/client/runtime/linux/manifest.json, OUT/client/runtime/linux/files/...
// With signing keys, OUT/metadata/ holds the signed release over both lists.
// Files are copied in first and each list is written last, so a list never names a
// file that is not in place yet.

#include <filesystem>

#include "base/result.h"
#include "server_options.h"

namespace ember::devserver {

Outcome export_static_tree(const ServerOptions& options, const std::filesystem::path& out_dir);

}  // namespace ember::devserver
