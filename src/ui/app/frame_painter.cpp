/*
 * Paints each frame in a fixed order. The backends' frames begin, the desktop scale is applied,
 * and the screen is built and rendered. Then either only the part changed since the last frame is
 * cleared, drawn and shown, or the whole window is swapped. FrameDamage keeps the previous frame
 * between calls.
 */
#include "ui/app/frame_painter.h"

#include <SDL.h>

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "ui/platform/desktop_scale.h"
#include "ui/screen/palette.h"

namespace ember {
namespace {

float channel(std::uint8_t value) { return static_cast<float>(value) / 255.0f; }

}  // namespace

FrameRequests FramePainter::paint(LauncherApp& app, const Fonts& fonts) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  // Applied between the backends' NewFrame and ImGui::NewFrame, so the frame built below is laid
  // out with it.
  apply_desktop_scale(ImGui::GetIO(), shell_.desktop_scale());
  ImGui::NewFrame();
  const FrameRequests requests = update_frame(app, fonts, ImGui::GetTime());
  ImGui::Render();
  const ImGuiIO& io = ImGui::GetIO();
  // Physical pixels: 800 logical pixels at scale 2 give a width of 1600.
  const int width = static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x);
  const int height = static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y);
  shell_.gl().viewport(0, 0, width, height);
  ImDrawData* draw_data = ImGui::GetDrawData();
  const std::optional<PixelBox> part = part_to_paint(*draw_data, width, height);
  clear(part, height);
  ImGui_ImplOpenGL3_RenderDrawData(draw_data);
  present(part, height);
  return requests;
}

std::optional<PixelBox> FramePainter::part_to_paint(ImDrawData& data, int width, int height) {
  // Compared even when the window cannot be updated in part: the comparison also
  // remembers this frame for the next one.
  const std::optional<PixelBox> changed = damage_.compare(data, width, height);
  // No change, or no way to show part of the window, both mean a full clear and swap.
  if (!changed || !shell_.sub_buffer().available()) return std::nullopt;
  clip_draw_data(data, *changed);
  return changed;
}

void FramePainter::clear(const std::optional<PixelBox>& part, int height) const {
  const GlFunctions& gl = shell_.gl();
  if (part) {
    gl.enable(GL_SCISSOR_TEST);
    // GL counts scissor y from the bottom: top 10, bottom 50 in a 600-high framebuffer starts at y
    // 550 and is 40 high.
    gl.scissor(part->left, height - part->bottom, part->right - part->left,
               part->bottom - part->top);
  }
  const Rgba background = palette::WINDOW_BACKGROUND;
  gl.clear_color(channel(background.r), channel(background.g), channel(background.b),
                 channel(background.a));
  gl.clear(GL_COLOR_BUFFER_BIT);
  if (part) gl.disable(GL_SCISSOR_TEST);
}

void FramePainter::present(const std::optional<PixelBox>& part, int height) const {
  if (part) {
    shell_.sub_buffer().present(*part, height);
  } else {
    SDL_GL_SwapWindow(shell_.window());
  }
}

}  // namespace ember
