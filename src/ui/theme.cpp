/*
 * Installs the toolkit's dark style with fixed colour values for windows, frames, text, buttons
 * and text selection, plus item spacing.
 */
#include "ui/theme.h"

#include <imgui.h>

namespace ember {
namespace {

// Alpha is always 1, so every colour set through this is opaque.
ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

}  // namespace

void install_theme() {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  ImVec4* colours = style.Colors;
  colours[ImGuiCol_WindowBg] = rgb(8, 3, 2);
  colours[ImGuiCol_FrameBg] = rgb(42, 24, 18);
  colours[ImGuiCol_Text] = rgb(220, 200, 170);
  colours[ImGuiCol_Button] = rgb(42, 24, 18);
  colours[ImGuiCol_ButtonHovered] = rgb(70, 38, 24);
  colours[ImGuiCol_ButtonActive] = rgb(90, 46, 26);
  colours[ImGuiCol_TextSelectedBg] = rgb(150, 60, 20);
  style.ItemSpacing = ImVec2(8, 6);
  ImGui::GetStyle() = style;
}

}  // namespace ember
