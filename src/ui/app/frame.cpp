#include "ui/app/frame.h"

#include <imgui.h>

#include "ui/screen/palette.h"
#include "ui/screen/screen.h"
#include "ui/screen/widgets.h"

namespace ember {
namespace {

ScreenView view_for(const std::optional<Phase>& phase) {
  return phase && phase->busy() ? ScreenView::Busy : ScreenView::Form;
}

}  // namespace

FrameRequests frame_requests(LauncherApp& app, const std::optional<Phase>& phase,
                             std::chrono::steady_clock::time_point now) {
  FrameRequests requests;
  if (phase && phase->is<Phase::Started>()) {
    if (!app.started_seen_at) app.started_seen_at = now;
    const auto elapsed = std::chrono::duration<float>(now - *app.started_seen_at).count();
    if (elapsed > CLOSE_AFTER_STARTED_SECONDS) requests.close = true;
  }
  requests.repaint_soon = view_for(phase) == ScreenView::Busy;
  return requests;
}

FrameRequests update_frame(LauncherApp& app, const Fonts& fonts, double time) {
  take_remembered_password(app);
  // The frame's one look at the shared record: everything below reads this copy.
  const SharedState::Snapshot snapshot = app.shared->snapshot();
  const FrameRequests requests =
      frame_requests(app, snapshot.phase, std::chrono::steady_clock::now());

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(palette::WINDOW_BACKGROUND));
  constexpr ImGuiWindowFlags SCREEN_WINDOW_FLAGS =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
      ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground;
  // No background: the frame is cleared to the same black, and under a software
  // renderer a panel over the whole window cost half of a busy frame.
  ImGui::Begin("##screen", nullptr, SCREEN_WINDOW_FLAGS);
  // Edges are feathered by one physical pixel, as at scale 1, not by one logical pixel,
  // which at a desktop scale of 2 would soften every line, rim and field border.
  ImGui::GetWindowDrawList()->_FringeScale = 1.0f / ImGui::GetIO().DisplayFramebufferScale.x;
  ScreenInput input;
  input.view = view_for(snapshot.phase);
  input.phase = &snapshot.phase;
  input.server = &snapshot.server;
  input.time = time;
  draw_screen(app, input, fonts);
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  return requests;
}

}  // namespace ember
