#pragma once
// The screen's colours (straight alpha), kept free of toolkit types so the
// screenshot tests can name the colours they look for.

#include <cstdint>

namespace ember {

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  bool operator==(const Rgba&) const = default;
};

namespace palette {
inline constexpr Rgba GOLD{226, 184, 104};
inline constexpr Rgba BRONZE{150, 112, 62};
inline constexpr Rgba PARCHMENT{236, 222, 196};
inline constexpr Rgba MUTED_BROWN{140, 120, 95};
inline constexpr Rgba FIELD_BLACK{6, 4, 3};
inline constexpr Rgba FIELD_EDGE{104, 70, 38};
inline constexpr Rgba FRAME_BROWN{38, 30, 22};
inline constexpr Rgba ERROR_RED{240, 96, 80};

inline constexpr Rgba DOT_CHECKING{160, 160, 160};
inline constexpr Rgba DOT_ONLINE{110, 214, 110};
inline constexpr Rgba DOT_OFFLINE = ERROR_RED;
}  // namespace palette

// The main button's three body colours: C1 at the bottom and in the body, C2 in
// the middle of the band, C3 at its top.
struct ButtonColours {
  Rgba body;
  Rgba middle;
  Rgba top;
};

enum class ButtonState { Inactive, Pressed, Hovered, Idle };

ButtonColours button_colours(ButtonState state);

// Inactive wins over everything; a held pointer over hover.
ButtonState button_state(bool clickable, bool held, bool hovered);

}  // namespace ember
