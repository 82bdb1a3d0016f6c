/*
 * Paints the screen's pieces straight into a toolkit draw list. Texts are measured, placed around
 * an anchor point, and painted with an optional shadow and bold pass; rectangles, outlines and
 * orbs are layered fills. interact registers a painted rectangle as a toolkit item, so hover and
 * click come from the toolkit's button logic, and tab_label builds on it. text_field paints its
 * own frame and places the toolkit's input inside it, with a callback that keeps the caller's
 * std::string sized and caps its characters.
 */
#include "ui/screen/widgets.h"

#include <cfloat>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/text.h"

namespace ember {
namespace {

ImVec2 vec(Point p) { return ImVec2(p.x, p.y); }

// Measures the text as one unwrapped line, then moves the origin so `at` becomes the left edge,
// middle or right edge, and always the vertical middle; width 40 and height 16 with Centre at
// (100, 50) give (80, 42).
Point text_origin(Point at, Align align, std::string_view text, FontRef font) {
  const ImVec2 size =
      font.font->CalcTextSizeA(font.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  float x = at.x;
  if (align == Align::Centre) x -= size.x / 2;
  if (align == Align::Right) x -= size.x;
  return {x, at.y - size.y / 2};
}

void paint_text(ImDrawList* draw, Point origin, std::string_view text, FontRef font,
                unsigned colour) {
  draw->AddText(font.font, font.size, vec(origin), colour, text.data(), text.data() + text.size());
}

// Keeps a std::string and the toolkit's text buffer in step and enforces the limit.
struct EditTarget {
  std::string* text;
  // Counted in characters through utf8_length, not in bytes.
  std::size_t limit;
};

// The toolkit calls this for both flags set in text_field. On resize it sets the caller's string
// to the new length and hands the toolkit that string's buffer again, since resizing may move it;
// on edit it trims text beyond the limit.
int on_text_event(ImGuiInputTextCallbackData* data) {
  auto* target = static_cast<EditTarget*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    target->text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = target->text->data();
    return 0;
  }
  if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
    const std::string_view current(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    const std::size_t length = text::utf8_length(current);
    if (length <= target->limit) return 0;
    // What was just typed or pasted ends at the cursor: refuse its tail, so the text
    // that was already there stays untouched.
    const std::size_t excess = length - target->limit;
    const std::string_view before(data->Buf, static_cast<std::size_t>(data->CursorPos));
    // Clamps at 0 when fewer characters sit before the cursor than must go, so the subtraction
    // cannot wrap. Trace: limit 5, "defg" pasted after "abc" gives 7 characters, cursor at 7,
    // excess 2; kept is 5, so the bytes from the fifth character up to the cursor go and "abcde"
    // remains.
    const std::size_t kept =
        text::utf8_length(before) > excess ? text::utf8_length(before) - excess : 0;
    const std::size_t from = text::utf8_offset(before, kept);
    data->DeleteChars(static_cast<int>(from), static_cast<int>(before.size() - from));
    // A cursor at the very start leaves nothing before it to drop; cut the end instead.
    const std::string_view after(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    // Buf and BufTextLen are read again because DeleteChars updates them. With the cursor at 1, a
    // limit of 5 and 7 characters, only one character before the cursor goes, which leaves 6, so
    // the end is cut back to 5.
    if (text::utf8_length(after) > target->limit) {
      const std::size_t cut = text::utf8_offset(after, target->limit);
      data->DeleteChars(static_cast<int>(cut), static_cast<int>(after.size() - cut));
    }
  }
  return 0;
}

bool enter_pressed() {
  // A held Enter submits once, not again with every repeat the keyboard sends.
  constexpr bool COUNT_REPEATS = false;
  // The main Enter key and the keypad Enter both count.
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), COUNT_REPEATS) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), COUNT_REPEATS);
}

}  // namespace

// IM_COL32 packs the four channels into the toolkit's 32-bit colour.
unsigned colour(Rgba rgba) { return IM_COL32(rgba.r, rgba.g, rgba.b, rgba.a); }
// Replaces only the alpha, which lets gradient_rect fade a colour out to fully transparent, as
// text_field does.
unsigned colour(Rgba rgba, int alpha) { return IM_COL32(rgba.r, rgba.g, rgba.b, alpha); }

float text_width(FontRef font, std::string_view text) {
  return font.font->CalcTextSizeA(font.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size())
      .x;
}

void shadowed_text(ImDrawList* draw, Point at, Align align, std::string_view text, FontRef font,
                   unsigned text_colour, Weight weight) {
  // The shadow is painted first so the text lies over it; the bold copy comes last at the same
  // height as the text.
  const Point origin = text_origin(at, align, text, font);
  paint_text(draw, {origin.x + 1, origin.y + 1.5f}, text, font, colour(palette::TEXT_SHADOW));
  paint_text(draw, origin, text, font, text_colour);
  if (weight == Weight::Bold) {
    paint_text(draw, {origin.x + 0.6f, origin.y}, text, font, text_colour);
  }
}

void plain_text(ImDrawList* draw, Point at, Align align, std::string_view text, FontRef font,
                unsigned text_colour) {
  paint_text(draw, text_origin(at, align, text, font), text, font, text_colour);
}

void gradient_rect(ImDrawList* draw, Rect rect, unsigned top, unsigned bottom) {
  // Negated comparisons also catch NaN edges, so empty, inverted and NaN rectangles never reach
  // the draw list.
  if (!(rect.bottom > rect.top) || !(rect.right > rect.left)) return;
  // The top colour goes to both upper corners and the bottom colour to both lower ones, so the
  // blend runs only vertically.
  draw->AddRectFilledMultiColor(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom), top,
                                top, bottom, bottom);
}

void outline_rect(ImDrawList* draw, Rect rect, unsigned outline, float rounding) {
  draw->AddRect(ImVec2(rect.left - 0.5f, rect.top - 0.5f),
                ImVec2(rect.right + 0.5f, rect.bottom + 0.5f), outline, rounding, 0, 1.0f);
}

void orb(ImDrawList* draw, Point centre, float radius, OrbCentre centre_style) {
  const ImVec2 c = vec(centre);
  draw->AddCircleFilled(c, radius + 2, colour(palette::ORB_RIM));
  draw->AddCircleFilled(c, radius, colour(palette::ORB_BODY));
  draw->AddCircleFilled(ImVec2(c.x, c.y - 0.25f * radius), 0.7f * radius,
                        colour(palette::ORB_HIGHLIGHT));
  draw->AddCircle(c, radius, colour(palette::BRONZE), 0, 1.0f);
  draw->AddCircleFilled(c, 0.38f * radius, colour(palette::ORB_CENTRE));
  if (centre_style == OrbCentre::Ringed) {
    draw->AddCircle(c, 0.38f * radius, colour(palette::ORB_INNER_RING), 0, 1.0f);
  }
}

// The salt scopes the ID, so the same text used by two kinds of widget gets two identities.
// ItemAdd runs before the enabled check, so a disabled area is still registered but reports
// nothing; an area ItemAdd rejects reports nothing either.
Interaction interact(const char* salt, std::string_view text, Rect area, bool enabled) {
  ImGui::PushID(salt);
  const ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
  ImGui::PopID();
  const ImRect box(area.left, area.top, area.right, area.bottom);
  if (!ImGui::ItemAdd(box, id) || !enabled) return {};
  Interaction result;
  result.clicked = ImGui::ButtonBehavior(box, id, &result.hovered, &result.held);
  return result;
}

void pointing_hand() { ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); }

bool tab_label(ImDrawList* draw, const Fonts& fonts, std::string_view text, Point centre,
               TabState state) {
  const bool selected = state.selected;
  const bool enabled = state.enabled;
  const FontRef font = fonts.cinzel16;
  // The hit area is the text's width plus 8 and 24 px tall, centred on the label.
  const Rect hit = Rect::centred(centre, text_width(font, text) + 8, 24);
  const Interaction it = interact("link", text, hit, enabled);
  // Selected wins over hovered; a disabled, unselected tab stays muted even under the pointer.
  Rgba tint = palette::MUTED_BROWN;
  if (selected) {
    tint = palette::GOLD;
  } else if (enabled && it.hovered) {
    tint = palette::PARCHMENT;
  }
  shadowed_text(draw, centre, Align::Centre, text, font, colour(tint),
                selected ? Weight::Bold : Weight::Regular);
  if (selected) {
    // Lines are stroked half a pixel right of and below the points they are given.
    draw->AddLine(ImVec2(hit.left + 3.5f, hit.bottom - 0.5f),
                  ImVec2(hit.right - 4.5f, hit.bottom - 0.5f), colour(palette::BRONZE), 1.0f);
  }
  // The hand shows only where a click would change something.
  if (enabled && !selected && it.hovered) pointing_hand();
  return it.clicked;
}

// The label and the field's backdrop (a black fill with a shade fading out over the top 6 px) are
// painted before the input, and the outline after it, so the outline lies on top.
FieldResult text_field(ImDrawList* draw, const Fonts& fonts, std::string_view label, float label_x,
                       Rect field, std::string& text, Echo echo, std::size_t limit) {
  shadowed_text(draw, {label_x, field.centre().y}, Align::Left, label, fonts.cinzel14,
                colour(palette::GOLD), Weight::Regular);
  const ImVec2 min(field.left, field.top);
  const ImVec2 max(field.right, field.bottom);
  draw->AddRectFilled(min, max, colour(palette::FIELD_BLACK), 2.0f);
  gradient_rect(draw, {field.left, field.top, field.right, field.top + 6},
                colour(palette::FIELD_TOP_SHADE), colour(palette::FIELD_TOP_SHADE, 0));

  // The toolkit's input, without its own frame, filling the field's width.
  ImGui::PushFont(fonts.plain16.font);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 2));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, colour(palette::TRANSPARENT_BLACK));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, colour(palette::TRANSPARENT_BLACK));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, colour(palette::TRANSPARENT_BLACK));
  ImGui::PushStyleColor(ImGuiCol_Text, colour(palette::PARCHMENT));
  // Read after the font and padding are pushed, because the frame height depends on both; the
  // input is then centred vertically in the field.
  const float height = ImGui::GetFrameHeight();
  ImGui::SetCursorScreenPos(ImVec2(field.left, field.centre().y - height / 2));
  ImGui::SetNextItemWidth(field.width());
  EditTarget target{&text, limit};
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackEdit;
  if (echo == Echo::Masked) flags |= ImGuiInputTextFlags_Password;
  ImGui::PushID("field");
  // "##" keeps the label out of sight but inside the ID, so fields with different labels keep
  // separate edit state.
  const std::string id = "##" + std::string(label);
  // The callback resizes `text` whenever the typed text outgrows the buffer size passed here.
  ImGui::InputText(id.c_str(), text.data(), text.capacity() + 1, flags, on_text_event, &target);
  ImGui::PopID();
  // Queried right after InputText, because the IsItem calls refer to the most recent item.
  const bool focused = ImGui::IsItemActive();
  FieldResult result;
  // A click elsewhere also deactivates the field, but without an Enter press that is not a submit.
  result.submitted = ImGui::IsItemDeactivated() && enter_pressed();
  // The pop counts match the four colours, two style variables and one font pushed above.
  ImGui::PopStyleColor(4);
  ImGui::PopStyleVar(2);
  ImGui::PopFont();

  outline_rect(draw, field, colour(focused ? palette::GOLD : palette::FIELD_EDGE), 2.0f);
  return result;
}

}  // namespace ember
