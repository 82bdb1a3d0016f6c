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

// Behind everything: the cleared frame and the screen's toolkit window.
inline constexpr Rgba WINDOW_BACKGROUND{0, 0, 0};
inline constexpr Rgba TEXT_SHADOW{0, 0, 0, 220};
// Fully transparent: the toolkit's own frame around a text input is not painted.
inline constexpr Rgba TRANSPARENT_BLACK{0, 0, 0, 0};
// The shade along a text field's top edge, fading to nothing 6 px down.
inline constexpr Rgba FIELD_TOP_SHADE{0, 0, 0, 200};
inline constexpr Rgba REMEMBER_TEXT{200, 180, 150};

// The main button's surround, its label and the gloss over its upper band (whose
// alpha depends on whether the button can be pressed).
inline constexpr Rgba BUTTON_FRAME_EDGE{140, 110, 70};
inline constexpr Rgba BUTTON_LABEL{255, 255, 255};
inline constexpr Rgba BUTTON_LABEL_INACTIVE{150, 160, 150};
inline constexpr Rgba BUTTON_GLOSS{220, 255, 220};

// The round ornament at the ends of the main button and the progress bar; its outer
// edge is BRONZE.
inline constexpr Rgba ORB_RIM{20, 14, 10};
inline constexpr Rgba ORB_BODY{92, 70, 44};
inline constexpr Rgba ORB_HIGHLIGHT{150, 118, 76};
inline constexpr Rgba ORB_CENTRE{28, 20, 14};
inline constexpr Rgba ORB_INNER_RING{170, 136, 86};

// The busy view's progress bar: its surround, the trough, the fill's three bands from
// top to bottom, the gloss over the fill (fading out downwards), the moving sheen, and
// the sentence under the bar.
inline constexpr Rgba BAR_FRAME_EDGE{120, 96, 64};
inline constexpr Rgba BAR_TROUGH{2, 8, 2};
inline constexpr Rgba BAR_FILL_TOP{40, 150, 30};
inline constexpr Rgba BAR_FILL_MIDDLE{20, 220, 20};
inline constexpr Rgba BAR_FILL_BOTTOM{10, 90, 8};
inline constexpr Rgba BAR_GLOSS{200, 255, 200, 90};
inline constexpr Rgba BAR_SHEEN{220, 255, 200, 45};
inline constexpr Rgba BUSY_SENTENCE{235, 235, 235};

// The footer's server line and version.
inline constexpr Rgba SERVER_LINE_TEXT{170, 170, 170};
inline constexpr Rgba VERSION_TEXT{90, 90, 90};

// The toolkit's own theme, for anything it paints itself (the selection behind
// marked text in a field).
inline constexpr Rgba TOOLKIT_WINDOW{8, 3, 2};
inline constexpr Rgba TOOLKIT_FRAME{42, 24, 18};
inline constexpr Rgba TOOLKIT_TEXT{220, 200, 170};
inline constexpr Rgba TOOLKIT_BUTTON{42, 24, 18};
inline constexpr Rgba TOOLKIT_BUTTON_HOVERED{70, 38, 24};
inline constexpr Rgba TOOLKIT_BUTTON_ACTIVE{90, 46, 26};
inline constexpr Rgba TOOLKIT_TEXT_SELECTION{150, 60, 20};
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
