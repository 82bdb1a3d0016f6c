/*
 * Computes positions on the screen from the panel rectangle: the logo, the column top, the form's
 * rows, the busy bar, the footer, and the progress bar's fill and sheen. Horizontal positions are
 * offsets from the panel's centre. Form rows stack downwards from the column top in fixed steps,
 * and create mode inserts e-mail and repeat rows, pushing each later row down by one step.
 */
#include "ui/screen/screen_layout.h"

#include <algorithm>
#include <cmath>

namespace ember {
namespace {

// With 30 px fields, the 38 px step leaves 8 px between rows.
constexpr float ROW_STEP = 38;
constexpr float FIELD_HEIGHT = 30;

// Field boxes run 320 px, from cx − 90 to cx + 230; labels start left of them at cx − 230.
Rect field_row(float cx, float top) { return {cx - 90, top, cx + 230, top + FIELD_HEIGHT}; }

float logo_top(Rect panel, ScreenView view) {
  return panel.top + (view == ScreenView::Busy ? 110.0f : 26.0f);
}

}  // namespace

Rect logo_rect(Rect panel, ImageSize image, ScreenView view) {
  const float width = view == ScreenView::Busy ? 560.0f : 500.0f;
  const float top = logo_top(panel, view);
  // Keeps the aspect ratio; a 1200 × 600 image in the form view becomes 500 × 250. A zero image
  // width gives zero height.
  const float height = image.width > 0 ? image.height * width / image.width : 0.0f;
  const float cx = panel.centre().x;
  return {cx - width / 2, top, cx + width / 2, top + height};
}

float column_top(Rect panel, const std::optional<ImageSize>& logo, ScreenView view) {
  if (logo) return logo_rect(panel, *logo, view).bottom;
  return logo_top(panel, view);
}

FormLayout form_layout(Rect panel, float top, FormMode mode) {
  const bool create_mode = mode == FormMode::CreateAccount;
  const float cx = panel.centre().x;
  FormLayout layout;
  layout.label_x = cx - 230;
  const float tab_y = top + 22;
  layout.sign_in_tab = {cx - 90, tab_y};
  layout.separator = {cx, tab_y};
  layout.create_tab = {cx + 100, tab_y};

  // The first row starts 26 below the tab centres. For top 300 in sign-in mode, the tabs sit at
  // 322 and the username at 348. The password follows at 386, the language at 424 and the check
  // row at 462, with the button centred at 508.
  float row = tab_y + 26;
  // Hands out the current row, then advances by one step.
  const auto next_row = [&] {
    const Rect r = field_row(cx, row);
    row += ROW_STEP;
    return r;
  };
  layout.username = next_row();
  if (create_mode) layout.email = next_row();
  layout.password = next_row();
  if (create_mode) layout.repeat = next_row();
  layout.language = next_row();
  // The arrows fill the 30 px at each end of the language box.
  layout.language_left = {cx - 90, layout.language.top, cx - 60, layout.language.top + 30};
  layout.language_right = {cx + 200, layout.language.top, cx + 230, layout.language.top + 30};

  layout.check_row_top = layout.language.top + ROW_STEP;
  layout.check_box = {cx - 90, layout.check_row_top + 1, cx - 75, layout.check_row_top + 16};
  layout.check_text_x = cx - 68;

  layout.button = Rect::centred({cx, layout.check_row_top + 46}, 300, 40);
  layout.error = {cx, layout.button.bottom + 26};
  return layout;
}

Rect check_click_area(const FormLayout& layout, float text_width) {
  const float left = layout.check_box.left;
  // The label starts 22 px right of the box's left edge (cx − 68 against cx − 90), so text width +
  // 22 covers the box and the label.
  return {left, layout.check_row_top, left + text_width + 22, layout.check_row_top + 18};
}

Rect tab_hit_area(Point centre, float text_width) {
  return Rect::centred(centre, text_width + 8, 24);
}

BusyLayout busy_layout(Rect panel, float top) {
  BusyLayout layout;
  layout.bar = Rect::centred({panel.centre().x, top + 34}, 430, 22);
  const float mid = layout.bar.centre().y;
  layout.left_orb = {layout.bar.left + 2, mid};
  layout.right_orb = {layout.bar.right - 2, mid};
  // 0.62 × 22 = 13.64 px, so the orbs stand out beyond the bar's height.
  layout.orb_radius = 0.62f * layout.bar.height();
  layout.sentence = {panel.centre().x, layout.bar.bottom + 36};
  return layout;
}

FooterLayout footer_layout(Rect panel) {
  FooterLayout layout;
  layout.dot = {panel.left + 20, panel.bottom - 18};
  layout.dot_radius = 4.5f;
  layout.text_left = panel.left + 32;
  layout.version_right_centre = {panel.right - 16, panel.bottom - 18};
  return layout;
}

std::optional<Rect> bar_fill(Rect bar, float fraction) {
  // A zero, negative or NaN fraction gives no fill.
  if (!(fraction > 0)) return std::nullopt;
  const float radius = bar.height() / 2;
  const float left = bar.left + radius;
  // The fill starts one radius in from the left and is inset 3 px top and bottom. For a 430 × 22
  // bar at 0.5 it is 204 wide; at 1 it ends 11 px short of the right end.
  return Rect{left, bar.top + 3, left + fraction * (bar.width() - bar.height()), bar.bottom - 3};
}

std::optional<Rect> sheen_rect(Rect fill, double time) {
  const double width = fill.width();
  const double band = 0.18 * width;
  const double sweep = time * 0.6;
  // Over each cycle p moves from one band width left of the fill to its right edge, so the band
  // slides in and out. For a width of 200 and a time of 0.5, sweep is 0.3 and p = left + 0.3 × 236
  // − 36 = left + 34.8.
  const double p = (sweep - std::floor(sweep)) * (width + band) + fill.left - band;
  const double left = std::max(p, static_cast<double>(fill.left));
  const double right = std::min(p + band, static_cast<double>(fill.right));
  // No sheen when the clipped span is empty, as at the start and end of a cycle or on a zero-width
  // fill.
  if (!(right > left)) return std::nullopt;
  return Rect{static_cast<float>(left), fill.top, static_cast<float>(right), fill.bottom};
}

}  // namespace ember
