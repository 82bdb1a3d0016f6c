#pragma once
// The screen's texts that depend on state: the busy view's sentence and bar, the
// footer's server line and the version.

#include <cstdint>
#include <string>

#include "progress/phase.h"
#include "ui/screen/palette.h"

namespace ember {

// The sentence under the progress bar.
std::string busy_sentence(const Phase& phase);

// How full the bar is, before clamping to 1: the file position while checking,
// the bytes while downloading, a full bar otherwise.
float bar_fraction(const Phase& phase);

// Only a plain busy phase gets the moving sheen; real progress does not need it.
bool bar_has_sheen(const Phase& phase);

// "Downloading {name}   {done} MB of {total} MB   {speed} MB/s   {m}:{ss} left".
std::string download_line(const Phase::Downloading& download);

// Whole seconds left at the current speed; 0 when the speed is 1 byte per second
// or less, so a stalled transfer never shows an absurd estimate.
std::uint64_t seconds_left(std::uint64_t done, std::uint64_t total, double bytes_per_second);

struct ServerLine {
  Rgba dot;
  std::string text;
};

// The footer's dot colour and words for what is known about the server.
ServerLine server_line(const ServerState& server);

// The footer's version text, "v" and the launcher's version.
std::string version_text();

}  // namespace ember
