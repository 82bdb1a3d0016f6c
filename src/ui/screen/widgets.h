#pragma once
// The painting routines the screen is built from. Each paints with explicit colours
// and fonts; only the text fields use the toolkit's own widget.

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/screen/fonts.h"
#include "ui/screen/geometry.h"
#include "ui/screen/palette.h"

struct ImDrawList;

namespace ember {

unsigned colour(Rgba rgba);
unsigned colour(Rgba rgba, int alpha);

enum class Align { Left, Centre, Right };
enum class Weight { Regular, Bold };

// Text vertically centred on `at`, aligned horizontally as asked, over a soft black
// copy 1 px right and 1.5 px down; bold paints it once more 0.6 px to the right.
void shadowed_text(ImDrawList* draw, Point at, Align align, std::string_view text, FontRef font,
                   unsigned colour, Weight weight);

// Plain text without shadow, vertically centred on `at`.
void plain_text(ImDrawList* draw, Point at, Align align, std::string_view text, FontRef font,
                unsigned colour);

float text_width(FontRef font, std::string_view text);

void gradient_rect(ImDrawList* draw, Rect rect, unsigned top, unsigned bottom);

// A 1-px border centred on the rectangle's edges. The toolkit strokes half a pixel
// inside the corners it is given, so the corners are moved out by that half pixel;
// edges on pixel centres then come out crisp instead of smeared over two rows.
void outline_rect(ImDrawList* draw, Rect rect, unsigned colour, float rounding);

// The progress bar's orbs have a ring around their centre, the main button's do not.
enum class OrbCentre { Plain, Ringed };

// The round ornament at the ends of the main button and the progress bar.
void orb(ImDrawList* draw, Point centre, float radius, OrbCentre centre_style);

struct Interaction {
  bool hovered = false;
  bool held = false;
  bool clicked = false;
};

// Hit-testing for a painted area. The identity comes from `salt` and `text`, so hover
// and press survive from frame to frame; a disabled area never reacts.
Interaction interact(const char* salt, std::string_view text, Rect area, bool enabled = true);

// Shows the pointing hand while the pointer is over something clickable.
void pointing_hand();

struct TabState {
  bool selected = false;  // the form shows this tab's fields
  bool enabled = true;    // a click on it is taken
};

// A tab's label; returns true when it was clicked.
bool tab_label(ImDrawList* draw, const Fonts& fonts, std::string_view text, Point centre,
               TabState state);

struct FieldResult {
  bool submitted = false;  // lost focus in a frame with an Enter press
};

// What a field shows of its text: the text itself, or a bullet for every character.
enum class Echo { Plain, Masked };

// A label left of a single-line text input that refuses more than `limit` characters.
FieldResult text_field(ImDrawList* draw, const Fonts& fonts, std::string_view label, float label_x,
                       Rect field, std::string& text, Echo echo, std::size_t limit);

}  // namespace ember
