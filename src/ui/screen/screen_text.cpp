/*
 * Builds the screen's sentences and numbers from the current phase and server state. It provides
 * the busy view's sentence, the progress bar's fraction and whether it has a sheen, and the
 * download line with sizes, speed and time left. It also supplies the footer's server line and
 * version text. Each function tests the Phase or ServerState variants in turn with get_if or is.
 * Phases with no match give an empty sentence, a full bar and no sheen.
 */
#include "ui/screen/screen_text.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

#include "play/play_job.h"

namespace ember {
namespace {

constexpr double MEBIBYTE = 1048576.0;

template <class... Args>
std::string print(const char* format, Args... args) {
  // Two passes: the first measures the text, the second writes it into a buffer one byte longer
  // for the terminator, which is then dropped. A size of zero or a negative error gives an empty
  // string.
  const int size = std::snprintf(nullptr, 0, format, args...);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  text.pop_back();
  return text;
}

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file's name on the download line, worded as the player has always read it: a
// patch and a retry follow the path, and the line shows what follows its last '/'.
std::string download_name(const Phase::Downloading& download) {
  // Suffixes go on before base_name cuts, so "data/a.pak" as a patch shows "a.pak (patch)".
  std::string name = download.file;
  if (download.patch) name += " (patch)";
  if (download.retry)
    name += " (retry " + std::to_string(download.retry->count) + ": " + download.retry->cause + ")";
  return base_name(name);
}

}  // namespace

std::string busy_sentence(const Phase& phase) {
  if (const auto* busy = phase.get_if<Phase::Busy>()) {
    // Without a percentage the text stands alone; with 40 it reads "<text> 40%".
    if (!busy->percent) return busy->text;
    return busy->text + " " + std::to_string(*busy->percent) + "%";
  }
  if (const auto* checking = phase.get_if<Phase::Checking>()) {
    return "Checking game files (" + checking->file + ")";
  }
  if (const auto* download = phase.get_if<Phase::Downloading>()) return download_line(*download);
  if (phase.is<Phase::Started>()) return "Starting Game...";
  return {};
}

float bar_fraction(const Phase& phase) {
  if (const auto* checking = phase.get_if<Phase::Checking>()) {
    // A zero count is treated as 1 to avoid dividing by zero.
    const std::uint64_t count = checking->count == 0 ? 1 : checking->count;
    return static_cast<float>(static_cast<double>(checking->index) / static_cast<double>(count));
  }
  if (const auto* download = phase.get_if<Phase::Downloading>()) {
    const std::uint64_t total = download->total == 0 ? 1 : download->total;
    return static_cast<float>(static_cast<double>(download->done) / static_cast<double>(total));
  }
  // Every other phase shows a full bar.
  return 1.0f;
}

bool bar_has_sheen(const Phase& phase) { return phase.is<Phase::Busy>(); }

std::uint64_t seconds_left(std::uint64_t done, std::uint64_t total, double bytes_per_second) {
  // A speed of 1 B/s or less, or NaN, reports 0 seconds left.
  if (!(bytes_per_second > 1.0)) return 0;
  // If done is past total, nothing remains rather than the subtraction wrapping around.
  const std::uint64_t remaining = total > done ? total - done : 0;
  const double seconds = static_cast<double>(remaining) / bytes_per_second;
  // 2^64 as a double; anything at or above it would overflow the conversion.
  constexpr double TWO_TO_THE_64 = 18446744073709551616.0;
  if (!(seconds < TWO_TO_THE_64)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

std::string download_line(const Phase::Downloading& download) {
  // The seconds are split into minutes and zero-padded seconds, so 125 reads "2:05"; minutes are
  // not capped at 59.
  const std::uint64_t left = seconds_left(download.done, download.total, download.bytes_per_second);
  // printf rounds an exact half to the even neighbour, which is the rounding wanted here.
  return print("Downloading %s   %.0f MB of %.0f MB   %.1f MB/s   %" PRIu64 ":%02" PRIu64 " left",
               download_name(download).c_str(), static_cast<double>(download.done) / MEBIBYTE,
               static_cast<double>(download.total) / MEBIBYTE, download.bytes_per_second / MEBIBYTE,
               left / 60, left % 60);
}

ServerLine server_line(const ServerState& server) {
  if (server.is<ServerState::Online>()) return {palette::DOT_ONLINE, "Server online"};
  if (server.is<ServerState::Offline>()) return {palette::DOT_OFFLINE, "Server offline"};
  // Any state other than online or offline reads as still connecting.
  return {palette::DOT_CHECKING, "Connecting..."};
}

std::string version_text() { return std::string("v") + LAUNCHER_VERSION; }

}  // namespace ember
