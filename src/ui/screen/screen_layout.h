#pragma once
// Where everything on the launcher's one screen goes. All positions are logical
// pixels in the 1000 x 660 content area and chain downwards from the logo, so a
// missing logo moves the whole column up rather than leaving a hole.

#include <optional>

#include "ui/screen/geometry.h"

namespace ember {

inline constexpr float WINDOW_WIDTH = 1000;
inline constexpr float WINDOW_HEIGHT = 660;

// The screen shows either the form or, while the launcher works, the busy view.
enum class ScreenView { Form, Busy };

// The form's two tabs: signing in, or creating an account (two more fields).
enum class FormMode { SignIn, CreateAccount };

struct ImageSize {
  float width = 0;
  float height = 0;
};

// The logo's rectangle in the form view (500 wide, 26 from the top) or the busy
// view (560 wide, 110 from the top), keeping the image's aspect ratio.
Rect logo_rect(Rect panel, ImageSize image, ScreenView view);

// The edge the rest of the column hangs from: the logo's bottom, or where its top
// would have been.
float column_top(Rect panel, const std::optional<ImageSize>& logo, ScreenView view);

struct FormLayout {
  float label_x = 0;  // left edge of the field labels
  Point sign_in_tab;  // tab centres
  Point separator;
  Point create_tab;
  Rect username;
  std::optional<Rect> email;  // create mode only
  Rect password;
  std::optional<Rect> repeat;  // create mode only
  Rect language;
  Rect language_left;  // 30 x 30 arrow areas at the box's ends
  Rect language_right;
  float check_row_top = 0;
  Rect check_box;  // the 15 x 15 box itself
  float check_text_x = 0;
  Rect button;  // 300 x 40
  Point error;  // centre of the error sentence
};

FormLayout form_layout(Rect panel, float column_top, FormMode mode);

// The remember box's click area: from the box's left edge for the text's width + 22.
Rect check_click_area(const FormLayout& layout, float text_width);

// A tab's hit area around its centre: the text's width + 8 wide, 24 high.
Rect tab_hit_area(Point centre, float text_width);

struct BusyLayout {
  Rect bar;  // 430 x 22
  Point left_orb;
  Point right_orb;
  float orb_radius = 0;
  Point sentence;  // centre
};

BusyLayout busy_layout(Rect panel, float column_top);

struct FooterLayout {
  Point dot;
  float dot_radius = 0;
  float text_left = 0;
  Point version_right_centre;  // right edge, vertical centre
};

FooterLayout footer_layout(Rect panel);

// The fill inside a progress bar for a fraction already clamped to at most 1:
// starts 11 px inside the left end and spans fraction x (430 - 22).
std::optional<Rect> bar_fill(Rect bar, float fraction);

// The sheen's span on a fill: a band 18 % of the fill wide that sweeps across once
// every 1 / 0.6 seconds, clipped to the fill; absent when nothing of it shows.
std::optional<Rect> sheen_rect(Rect fill, double time);

}  // namespace ember
