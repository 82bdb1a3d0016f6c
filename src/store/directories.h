#pragma once
// Where the launcher keeps its files. Resolved anew from the environment at each call;
// nothing here creates a folder.

#include <filesystem>

namespace ember {

std::filesystem::path config_dir();
std::filesystem::path data_dir();
std::filesystem::path game_dir();       // <data>/game
std::filesystem::path prefix_dir();     // <data>/prefix
std::filesystem::path runtime_dir();    // <data>/runtime
std::filesystem::path game_log_path();  // <data>/game.log

}  // namespace ember
