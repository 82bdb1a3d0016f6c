/*
 * Installs the toolkit's dark style with colours from the launcher's palette for the parts the
 * toolkit paints itself, and sets item spacing.
 */
#include "ui/screen/theme.h"

#include <imgui.h>

#include "ui/screen/palette.h"

namespace ember {
namespace {

// Divides each 0..255 channel by 255, giving the 0..1 floats the toolkit's style colours use.
ImVec4 rgb(Rgba c) {
  return ImVec4(static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f,
                static_cast<float>(c.b) / 255.0f, static_cast<float>(c.a) / 255.0f);
}

}  // namespace

void install_theme() {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  ImVec4* colours = style.Colors;
  colours[ImGuiCol_WindowBg] = rgb(palette::TOOLKIT_WINDOW);
  colours[ImGuiCol_FrameBg] = rgb(palette::TOOLKIT_FRAME);
  colours[ImGuiCol_Text] = rgb(palette::TOOLKIT_TEXT);
  colours[ImGuiCol_Button] = rgb(palette::TOOLKIT_BUTTON);
  colours[ImGuiCol_ButtonHovered] = rgb(palette::TOOLKIT_BUTTON_HOVERED);
  colours[ImGuiCol_ButtonActive] = rgb(palette::TOOLKIT_BUTTON_ACTIVE);
  colours[ImGuiCol_TextSelectedBg] = rgb(palette::TOOLKIT_TEXT_SELECTION);
  style.ItemSpacing = ImVec2(8, 6);
  // The style is built apart and assigned whole, so every field not set here comes from the dark
  // preset rather than from whatever style was active before.
  ImGui::GetStyle() = style;
}

}  // namespace ember
