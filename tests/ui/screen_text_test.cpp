#include <gtest/gtest.h>

#include <limits>

#include "ui/screen/palette.h"
#include "ui/screen/screen_text.h"

namespace ember {
namespace {

constexpr std::uint64_t MIB = 1048576;

TEST(DownloadLine, GroupsAndTimeLeft) {
  struct Case {
    Phase::Downloading download;
    const char* line;
  };
  const Case cases[] = {
      {{"data/maps/town.bin", 3 * MIB, 10 * MIB, 1.0 * MIB},
       "Downloading town.bin   3 MB of 10 MB   1.0 MB/s   0:07 left"},
      // Below 1 byte per second there is no estimate at all.
      {{"data/maps/town.bin", 3 * MIB, 10 * MIB, 0.5},
       "Downloading town.bin   3 MB of 10 MB   0.0 MB/s   0:00 left"},
      // A name without any '/' is shown whole; an exact half rounds to even.
      {{"vyr_client.exe", MIB / 2, 5 * MIB / 2, 0.25 * MIB},
       "Downloading vyr_client.exe   0 MB of 2 MB   0.2 MB/s   0:08 left"},
      {{"a/b/", 3 * MIB / 2, 7 * MIB / 2, 2.0 * MIB},
       "Downloading    2 MB of 4 MB   2.0 MB/s   0:01 left"},
      // Minutes do not roll over into hours.
      {{"big.pak", 0, 7200 * MIB, 1.0 * MIB},
       "Downloading big.pak   0 MB of 7200 MB   1.0 MB/s   120:00 left"},
      // More done than listed never shows a negative time.
      {{"x", 11 * MIB, 10 * MIB, 1.0 * MIB},
       "Downloading x   11 MB of 10 MB   1.0 MB/s   0:00 left"},
  };
  for (const Case& c : cases) EXPECT_EQ(download_line(c.download), c.line);
}

TEST(DownloadLine, SecondsLeftAtTheEdges) {
  const auto max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(seconds_left(0, max, 2.0), std::uint64_t{1} << 63);  // the largest sizes stay in range
  EXPECT_EQ(seconds_left(0, 100, 1.0), 0u);   // exactly 1 byte per second: no estimate
  EXPECT_EQ(seconds_left(0, 100, 3.0), 33u);  // truncated towards zero
  EXPECT_EQ(seconds_left(0, 100, std::numeric_limits<double>::quiet_NaN()), 0u);
}

TEST(BusyView, SentenceFractionAndSheenPerPhase) {
  struct Case {
    Phase phase;
    std::string sentence;
    float fraction;
    bool sheen;
  };
  const Case cases[] = {
      {Phase::Busy{"Signing in..."}, "Signing in...", 1.0f, true},
      {Phase::Checking{"data/maps/town.bin", 3, 4}, "Checking game files (data/maps/town.bin)",
       0.75f, false},
      {Phase::Checking{"a", 0, 0}, "Checking game files (a)", 0.0f, false},
      {Phase::Downloading{"f", 5, 0, 0}, "Downloading f   0 MB of 0 MB   0.0 MB/s   0:00 left",
       5.0f, false},  // clamped to 1 when painted
      {Phase::Downloading{"f", MIB, 4 * MIB, 0},
       "Downloading f   1 MB of 4 MB   0.0 MB/s   0:00 left", 0.25f, false},
      {Phase::Started{}, "Starting Game...", 1.0f, false},
      // The typed fields are worded as the glued text always read: the percentage
      // after its sentence, a patch and a retry after the path, and the line keeps
      // what follows the last '/' (a slash in the cause included).
      {Phase::Busy{"Unpacking the Windows runtime...", 40}, "Unpacking the Windows runtime... 40%",
       1.0f, true},
      {Phase::Downloading{"data/pack.bin", 0, MIB, 0, std::nullopt, true},
       "Downloading pack.bin (patch)   0 MB of 1 MB   0.0 MB/s   0:00 left", 0.0f, false},
      {Phase::Downloading{"data/x.bin", 0, MIB, 0, Phase::Retry{2, "timed out"}},
       "Downloading x.bin (retry 2: timed out)   0 MB of 1 MB   0.0 MB/s   0:00 left", 0.0f, false},
      {Phase::Downloading{"data/x.bin", 0, MIB, 0,
                          Phase::Retry{1, "download of data/x.bin broke off: reset"}},
       "Downloading x.bin broke off: reset)   0 MB of 1 MB   0.0 MB/s   0:00 left", 0.0f, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(busy_sentence(c.phase), c.sentence);
    EXPECT_FLOAT_EQ(bar_fraction(c.phase), c.fraction) << c.sentence;
    EXPECT_EQ(bar_has_sheen(c.phase), c.sheen) << c.sentence;
  }
}

TEST(Footer, ServerLineAndVersion) {
  EXPECT_EQ(server_line(ServerState::Checking{}).text, "Connecting...");
  EXPECT_EQ(server_line(ServerState::Checking{}).dot, (Rgba{160, 160, 160}));
  const ServerState closed = ServerState::Online{ServerInfo{.registration_open = false}};
  const ServerState open = ServerState::Online{ServerInfo{.registration_open = true}};
  EXPECT_EQ(server_line(closed).text, "Server online");
  EXPECT_EQ(server_line(open).dot, (Rgba{110, 214, 110}));
  EXPECT_EQ(server_line(ServerState::Offline{}).text, "Server offline");
  EXPECT_EQ(server_line(ServerState::Offline{}).dot, (Rgba{240, 96, 80}));
  EXPECT_EQ(version_text(), "v1.0.0");
}

TEST(MainButton, StatePrecedence) {
  struct Case {
    bool clickable, held, hovered;
    ButtonState state;
  };
  const Case cases[] = {
      {false, true, true, ButtonState::Inactive}, {true, true, true, ButtonState::Pressed},
      {true, true, false, ButtonState::Pressed},  {true, false, true, ButtonState::Hovered},
      {true, false, false, ButtonState::Idle},
  };
  for (const Case& c : cases) EXPECT_EQ(button_state(c.clickable, c.held, c.hovered), c.state);
  EXPECT_EQ(button_colours(ButtonState::Idle).body, (Rgba{10, 90, 8}));
  EXPECT_EQ(button_colours(ButtonState::Inactive).middle, (Rgba{70, 82, 66}));
}

}  // namespace
}  // namespace ember
