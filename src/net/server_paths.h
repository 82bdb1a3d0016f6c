#pragma once
// The paths of the game server's interface below its address, one list for the
// launcher that asks, the devserver that answers and the test servers that stand in
// for it. Each list of files has a folder of its own: "<folder>/manifest.json" names
// the files, which are served under "<folder>/files/".

namespace ember::server_paths {

inline constexpr const char* STATUS = "/api/status";
inline constexpr const char* REGISTER = "/api/register";
inline constexpr const char* LOGIN = "/api/login";

inline constexpr const char* GAME_FOLDER = "/client";
inline constexpr const char* GAME_LIST = "/client/manifest.json";
inline constexpr const char* GAME_FILES = "/client/files";

inline constexpr const char* RUNTIME_FOLDER = "/client/runtime/linux";
inline constexpr const char* RUNTIME_LIST = "/client/runtime/linux/manifest.json";
inline constexpr const char* RUNTIME_FILES = "/client/runtime/linux/files";

// The signed release: root, timestamp, snapshot and targets metadata, by their file
// names below this folder ("1.root.json", "timestamp.json", ...). The lists are its
// targets, named by their paths here without the leading "/".
inline constexpr const char* METADATA_FOLDER = "/metadata";

// Within a list's files: the patch index of a large file, named by that file's digest.
inline constexpr const char* PATCH_INDEX_FOLDER = ".patch-index";

}  // namespace ember::server_paths
