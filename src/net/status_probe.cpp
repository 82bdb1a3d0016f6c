/*
 * Finds the first candidate server that answers GET /api/status with 200 and a JSON body, and
 * records it in the shared state. probe_servers tries the candidates in order, one client each,
 * and stops at the first answer. It then sets the server URL, then Online or Offline, then wakes
 * the UI. start_probe runs it on an owned thread and falls back to Offline whenever the probe
 * cannot run or throws.
 */
#include "net/status_probe.h"

#include <exception>
#include <utility>

#include "net/answer_members.h"
#include "net/server_paths.h"

namespace ember {

std::optional<ServerInfo> read_status_answer(std::string_view body) {
  static constexpr MemberPath REGISTRATION_OPEN[] = {{"registration_open", ""}};
  const auto values = read_answer_members(body, REGISTRATION_OPEN);
  if (!values) return std::nullopt;
  ServerInfo info;
  const MemberValue& open = (*values)[0];
  // A missing or non-boolean member leaves the ServerInfo default.
  if (open.kind == MemberValue::Kind::Boolean) info.registration_open = open.boolean;
  return info;
}

std::optional<ServerInfo> fetch_status(const ApiClient& client,
                                       const StopRequested& stop_requested) {
  auto answer = get_text(client, server_paths::STATUS, stop_requested);
  // Both a transport failure and any status but 200 count as no answer.
  if (!answer || answer->status != 200) return std::nullopt;
  return read_status_answer(answer->body);
}

void probe_servers(const std::vector<std::string>& servers, const Reporter& reporter,
                   const ClientOptions& options, const std::stop_token& stop) {
  std::optional<ServerInfo> found;
  const StopRequested stop_requested = [&stop] { return stop.stop_requested(); };
  for (const auto& server : servers) {
    // Checked before and after each request: a stop returns without recording anything, not even
    // Offline.
    if (stop.stop_requested()) return;
    found = fetch_status(make_client(server, options), stop_requested);
    if (stop.stop_requested()) return;
    if (found) {
      if (reporter.state) reporter.state->set_server_url(server);
      break;
    }
  }
  if (reporter.state) {
    if (found)
      reporter.state->set_server(ServerState::Online{*found});
    else
      reporter.state->set_server(ServerState::Offline{});
  }
  reporter.wake_ui();
}

void start_probe(std::vector<std::string> servers, const Reporter& reporter, ThreadOwner& threads) {
  // Whatever goes wrong, the screen must not stay at "Connecting..." for ever.
  const auto give_up = [](const Reporter& target) {
    if (target.state) target.state->set_server(ServerState::Offline{});
    target.wake_ui();
  };
  const bool started =
      threads.start([servers = std::move(servers), reporter, give_up](const std::stop_token& stop) {
        try {
          probe_servers(servers, reporter, {}, stop);
        } catch (...) {
          give_up(reporter);
        }
      });
  // When no thread starts, Offline is set at once on the caller's thread.
  if (!started) give_up(reporter);
}

}  // namespace ember
