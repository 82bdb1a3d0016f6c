/*
 * Paints the launcher screen into the current ImGui window's draw list. It draws the logo first,
 * then the busy view or the form, then the footer. Positions come from the layout functions, given
 * the window rectangle and, when there is a logo, its size, so the whole column shifts with the
 * logo. The form helpers both draw and handle input through `interact`, writing changes straight
 * into LauncherApp fields. A submit runs the form action only after every widget has been drawn.
 */
#include "ui/screen/screen.h"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "ui/app/form_action.h"
#include "ui/app/form_rules.h"
#include "ui/app/languages.h"
#include "ui/screen/busy_view_paint.h"
#include "ui/screen/screen_layout.h"
#include "ui/screen/screen_text.h"
#include "ui/screen/widgets.h"

namespace ember {
namespace {

// Turns the window's position and size into a Rect given by its edges: left, top, right, bottom.
Rect window_panel() {
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
}

// nullopt without a logo, which makes column_top use the point where the logo's top would have
// been.
std::optional<ImageSize> logo_size(const LauncherApp& app) {
  if (!app.logo) return std::nullopt;
  return ImageSize{app.logo->width, app.logo->height};
}

ImTextureID texture_id(unsigned id) {
  // The texture handle is the OpenGL texture name, as the renderer expects.
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
}

// Only the blocks with a visible pixel, each texel on the pixel it was sampled for.
void draw_sprite(ImDrawList* draw, const LogoSprite& sprite) {
  // A run's texel edges divided by the sprite size give texture coordinates from 0 to 1. The
  // sprite's origin plus the run's edges, divided by the scale, give logical screen coordinates.
  // For example, with scale 2, sprite.left 300 and run.left 16, x = 158.
  const float width = static_cast<float>(sprite.width);
  const float height = static_cast<float>(sprite.height);
  for (const PixelRun& run : sprite.runs) {
    const ImVec2 min(static_cast<float>(sprite.left + run.left) / sprite.scale,
                     static_cast<float>(sprite.top + run.top) / sprite.scale);
    const ImVec2 max(static_cast<float>(sprite.left + run.right) / sprite.scale,
                     static_cast<float>(sprite.top + run.bottom) / sprite.scale);
    draw->AddImage(
        texture_id(sprite.texture), min, max,
        ImVec2(static_cast<float>(run.left) / width, static_cast<float>(run.top) / height),
        ImVec2(static_cast<float>(run.right) / width, static_cast<float>(run.bottom) / height));
  }
}

// The sprite is used only when its rectangle and scale match exactly. Any other position or
// framebuffer scale falls back to drawing the whole texture. Only the x component of the
// framebuffer scale is compared.
void draw_logo(ImDrawList* draw, const LauncherApp& app, Rect panel, ScreenView view) {
  if (!app.logo) return;
  const Rect r = logo_rect(panel, {app.logo->width, app.logo->height}, view);
  const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
  for (const LogoSprite& sprite : app.logo_sprites) {
    if (sprite.rect == r && sprite.scale == scale) {
      draw_sprite(draw, sprite);
      return;
    }
  }
  // Fallback: the full logo texture stretched over the layout rectangle with the default 0–1
  // texture coordinates.
  draw->AddImage(texture_id(app.logo->id), ImVec2(r.left, r.top), ImVec2(r.right, r.bottom));
}

void draw_language_row(ImDrawList* draw, LauncherApp& app, const FormLayout& layout,
                       const Fonts& fonts) {
  const Rect box = layout.language;
  shadowed_text(draw, {layout.label_x, box.centre().y}, Align::Left, "Language", fonts.cinzel14,
                colour(palette::GOLD), Weight::Regular);
  draw->AddRectFilled(ImVec2(box.left, box.top), ImVec2(box.right, box.bottom),
                      colour(palette::FIELD_BLACK), 2.0f);
  outline_rect(draw, box, colour(palette::FIELD_EDGE), 2.0f);
  // The name is drawn before the arrows handle their clicks, so a click changes the shown name
  // from the next frame on.
  plain_text(draw, box.centre(), Align::Centre, LANGUAGES[app.language].name, fonts.plain16,
             colour(palette::PARCHMENT));

  // One table drives both arrows, so they share hit testing, drawing and stepping; `step` is both
  // the direction passed to step_language and the triangle's orientation.
  struct Arrow {
    const char* direction;
    Rect area;
    int step;
  };
  for (const Arrow& arrow :
       {Arrow{"left", layout.language_left, -1}, Arrow{"right", layout.language_right, +1}}) {
    // The direction string keeps the two arrows' interaction identities apart.
    const Interaction it = interact("arrow", arrow.direction, arrow.area);
    const Point c = arrow.area.centre();
    // The triangle's base sits 4 px on one side of the centre and its tip 5 px on the other. For
    // the left arrow the base is at c.x + 4 and the tip at c.x − 5, so it points left.
    const float base = arrow.step < 0 ? c.x + 4 : c.x - 4;
    const float tip = arrow.step < 0 ? c.x - 5 : c.x + 5;
    draw->AddTriangleFilled(ImVec2(base, c.y - 6), ImVec2(base, c.y + 6), ImVec2(tip, c.y),
                            colour(it.hovered ? palette::GOLD : palette::BRONZE));
    if (it.hovered) pointing_hand();
    if (it.clicked) app.language = step_language(app.language, arrow.step);
  }
}

void draw_remember_row(ImDrawList* draw, LauncherApp& app, const FormLayout& layout,
                       const Fonts& fonts) {
  static constexpr std::string_view REMEMBER_LABEL = "Remember me on this PC";
  // The click area covers both the box and the label's width, so clicking the text also toggles
  // the setting.
  const Rect area = check_click_area(layout, text_width(fonts.plain14, REMEMBER_LABEL));
  const Interaction it = interact("check", REMEMBER_LABEL, area);
  const Rect box = layout.check_box;
  draw->AddRectFilled(ImVec2(box.left, box.top), ImVec2(box.right, box.bottom),
                      colour(palette::FIELD_BLACK), 1.0f);
  outline_rect(draw, box, colour(it.hovered ? palette::GOLD : palette::BRONZE), 1.0f);
  // Toggling before the mark is drawn makes this frame show the new state.
  if (it.clicked) app.remember = !app.remember;
  if (app.remember) {
    const Point c = box.centre();
    // A diamond with a 4.5 px half-diagonal, filled and then outlined in the same colour.
    const ImVec2 points[] = {ImVec2(c.x, c.y - 4.5f), ImVec2(c.x + 4.5f, c.y),
                             ImVec2(c.x, c.y + 4.5f), ImVec2(c.x - 4.5f, c.y)};
    draw->AddConvexPolyFilled(points, 4, colour(palette::GOLD));
    draw->AddPolyline(points, 4, colour(palette::GOLD), ImDrawFlags_Closed, 1.0f);
  }
  plain_text(draw, {layout.check_text_x, box.centre().y}, Align::Left, REMEMBER_LABEL,
             fonts.plain14, colour(palette::REMEMBER_TEXT));
}

// Returns true when the button was clicked while clickable.
bool draw_main_button(ImDrawList* draw, const Rect& button, const std::string& label,
                      bool clickable, const Fonts& fonts) {
  const Interaction it = interact("gbtn", label, button, clickable);
  // `held` outranks `hovered`, and a button that is not clickable takes the inactive colours
  // whatever the pointer does.
  const ButtonColours c = button_colours(button_state(clickable, it.held, it.hovered));
  const float h = button.height();
  // The frame is grown by 3 px and its corner radius by 3 as well, so the frame and body stay
  // pill-shaped with matching ends.
  const Rect frame = button.grown(3);
  draw->AddRectFilled(ImVec2(frame.left, frame.top), ImVec2(frame.right, frame.bottom),
                      colour(palette::FRAME_BROWN), h / 2 + 3);
  outline_rect(draw, frame, colour(palette::BUTTON_FRAME_EDGE), h / 2 + 3);
  draw->AddRectFilled(ImVec2(button.left, button.top), ImVec2(button.right, button.bottom),
                      colour(c.body), h / 2);
  // The bands are inset 0.35 × height from each end so they stay off the rounded caps; a 40 px
  // button gives 14 px.
  const float inset = 0.35f * h;
  const float mid = button.centre().y;
  const float band_left = button.left + inset;
  const float band_right = button.right - inset;
  // The upper half fades from the top colour to the middle colour, and the lower half from the
  // middle colour back to the body colour. Both keep 2 px clear of the edges.
  gradient_rect(draw, {band_left, button.top + 2, band_right, mid}, colour(c.top),
                colour(c.middle));
  gradient_rect(draw, {band_left, mid, band_right, button.bottom - 2}, colour(c.middle),
                colour(c.body));
  const int gloss_alpha = clickable ? 80 : 20;
  // The gloss covers the top 40 % of the band; for h = 40 that is 0.4 × 36 = 14.4 px, fading to
  // zero alpha.
  gradient_rect(draw, {band_left, button.top + 2, band_right, button.top + 2 + 0.4f * (h - 4)},
                colour(palette::BUTTON_GLOSS, gloss_alpha), colour(palette::BUTTON_GLOSS, 0));
  // Ornaments sit 4 px inside each end, with a radius of 0.3 × height (12 px for a 40 px button).
  orb(draw, {button.left + 4, mid}, 0.3f * h, OrbCentre::Plain);
  orb(draw, {button.right - 4, mid}, 0.3f * h, OrbCentre::Plain);
  shadowed_text(draw, button.centre(), Align::Centre, label, fonts.cinzel20,
                clickable ? colour(palette::BUTTON_LABEL) : colour(palette::BUTTON_LABEL_INACTIVE),
                Weight::Bold);
  if (clickable && it.hovered) pointing_hand();
  // A click counts only while the button is clickable.
  return clickable && it.clicked;
}

void draw_form(ImDrawList* draw, LauncherApp& app, const ScreenInput& input, Rect panel,
               const Fonts& fonts) {
  const float top = column_top(panel, logo_size(app), ScreenView::Form);
  // A click on a tab takes effect from the next frame; this one finishes with the
  // layout and label it started with.
  const FormMode mode = form_mode(app);
  const FormLayout layout = form_layout(panel, top, mode);
  // Both `input.server` and `input.phase` are dereferenced without checks, so the caller must set
  // them.
  const ServerState& server = *input.server;

  if (tab_label(draw, fonts, "Sign in", layout.sign_in_tab,
                {.selected = !app.create_mode, .enabled = true})) {
    app.create_mode = false;
  }
  shadowed_text(draw, layout.separator, Align::Centre, "|", fonts.cinzel16, colour(palette::BRONZE),
                Weight::Regular);
  if (tab_label(draw, fonts, "Create account", layout.create_tab,
                {.selected = app.create_mode, .enabled = create_tab_enabled(server)})) {
    app.create_mode = true;
  }

  // Only Enter in the password field or a main-button click submits; the other fields' submit
  // results are discarded.
  bool submit = false;
  text_field(draw, fonts, "Username", layout.label_x, layout.username, app.username, Echo::Plain,
             USERNAME_LIMIT);
  if (layout.email) {
    text_field(draw, fonts, "E-mail", layout.label_x, *layout.email, app.email, Echo::Plain,
               EMAIL_LIMIT);
  }
  submit |= text_field(draw, fonts, "Password", layout.label_x, layout.password, app.password,
                       Echo::Masked, PASSWORD_LIMIT)
                .submitted;
  if (layout.repeat) {
    text_field(draw, fonts, "Repeat", layout.label_x, *layout.repeat, app.repeat, Echo::Masked,
               PASSWORD_LIMIT);
  }
  draw_language_row(draw, app, layout, fonts);
  draw_remember_row(draw, app, layout, fonts);

  const std::string label = mode == FormMode::CreateAccount ? "Create & Play" : "Play";
  // The button stays drawn but unclickable while main_button_clickable says no for the current
  // server state.
  submit |= draw_main_button(draw, layout.button, label, main_button_clickable(server), fonts);

  // An error sentence appears only when a phase exists and it is Failed.
  if (input.phase->has_value()) {
    if (const auto* failed = (*input.phase)->get_if<Phase::Failed>()) {
      plain_text(draw, layout.error, Align::Centre, failed->text, fonts.plain14,
                 colour(palette::ERROR_RED));
    }
  }
  // The action runs last, after every field and toggle has applied this frame's edits.
  if (submit) form_action(app);
}

void draw_footer(ImDrawList* draw, Rect panel, const ServerState& server, const Fonts& fonts) {
  const FooterLayout layout = footer_layout(panel);
  const ServerLine line = server_line(server);
  // The dot's colour and the sentence both come from server_line.
  draw->AddCircleFilled(ImVec2(layout.dot.x, layout.dot.y), layout.dot_radius, colour(line.dot));
  plain_text(draw, {layout.text_left, layout.dot.y}, Align::Left, line.text, fonts.plain13,
             colour(palette::SERVER_LINE_TEXT));
  plain_text(draw, layout.version_right_centre, Align::Right, version_text(), fonts.plain12,
             colour(palette::VERSION_TEXT));
}

}  // namespace

// The logo is drawn first so everything else paints over it.
void draw_screen(LauncherApp& app, const ScreenInput& input, const Fonts& fonts) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const Rect panel = window_panel();
  draw_logo(draw, app, panel, input.view);
  // The busy view needs a phase; a Busy view with no phase falls back to the form.
  if (input.view == ScreenView::Busy && input.phase->has_value()) {
    const float top = column_top(panel, logo_size(app), ScreenView::Busy);
    paint_busy_view(draw, busy_layout(panel, top), **input.phase, input.time, fonts);
  } else {
    draw_form(draw, app, input, panel, fonts);
  }
  // The footer is drawn in both views.
  draw_footer(draw, panel, *input.server, fonts);
}

}  // namespace ember
