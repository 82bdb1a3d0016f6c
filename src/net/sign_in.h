#pragma once
// Account creation and sign-in against the chosen server.

#include <cstdint>
#include <string>
#include <string_view>

#include "net/api_client.h"

namespace ember {

// What a successful sign-in grants, carried to the game launch.
struct LaunchInfo {
  std::string session;
  std::string host;
  std::int64_t account_id = 0;
  std::int64_t gateway_port = 2180;
  std::int64_t chat_port = 2191;
  std::int64_t instance_id = 481;
  bool operator==(const LaunchInfo&) const = default;
};

// A stop asked for ends either within about a second as Failure{ErrorCode::Stopped}.
Outcome register_account(const ApiClient& client, std::string_view username, std::string_view email,
                         std::string_view password, const StopRequested& stop_requested = {});
Result<LaunchInfo> sign_in(const ApiClient& client, std::string_view username,
                           std::string_view password, const StopRequested& stop_requested = {});

// The LaunchInfo a 200 answer's body grants; the JSON reader's description when the
// body is not valid JSON, "The server did not accept the sign-in." when it names no
// token or no account.
Result<LaunchInfo> read_sign_in_answer(std::string_view body);

}  // namespace ember
