/*
 * Fetches one whole file through the client's agent under a byte bound. The sink in get_at_most
 * appends each piece of the body to a string, refusing it once a stop is asked for or the total
 * would pass max_bytes. The transfer's result is then checked in a fixed order: stop, then no
 * answer, then a status other than 200, then length, then a body broken off.
 */
#include "net/bounded_get.h"

#include "net/agent.h"

namespace ember {
namespace {

// The file's own name, for the sentences: the last part of its address.
std::string_view file_name(std::string_view url) {
  const auto slash = url.rfind('/');
  return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

}  // namespace

Result<std::string> get_at_most(const ApiClient& client, const std::string& url,
                                std::uint64_t max_bytes,
                                const std::function<bool()>& stop_requested,
                                const Failure& stopped) {
  if (!client.agent) return no_answer_failure("the client is not set up");
  std::string body;
  bool too_long = false;
  bool was_stopped = false;
  TransferSink sink;
  sink.on_data = [&](const char* data, std::size_t size) {
    if (stop_requested && stop_requested()) {
      was_stopped = true;
      return false;
    }
    if (body.size() + size > max_bytes) {
      too_long = true;
      return false;
    }
    body.append(data, size);
    return true;
  };
  TransferRequest request;
  request.url = url;
  request.max_body_bytes = max_bytes;
  request.stop_requested = stop_requested;
  const TransferResult result = client.agent->perform(request, sink);
  // The stop is asked once more after perform, so a stop that came while no data arrived still
  // ends as `stopped`.
  if (was_stopped || result.stopped || (stop_requested && stop_requested())) return stopped;
  const auto longer_than_allowed = [&] {
    return Failure{ErrorCode::Damaged, "The server's " + std::string(file_name(url)) +
                                           " is longer than the " + std::to_string(max_bytes) +
                                           " bytes it may have."};
  };
  const bool no_answer = result.end == TransferResult::End::NoAnswer;
  // A redirect that would send without end stands for the file it points to.
  if (no_answer && result.too_long) return longer_than_allowed();
  if (no_answer) return no_answer_failure(result.error);
  // Status is checked before length, so a 404 whose body is too long reports the missing file
  // rather than its size.
  if (result.status != 200)
    return Failure::answered(result.status, "The server has no " + std::string(file_name(url)) +
                                                " (it answered " + std::to_string(result.status) +
                                                ").");
  if (too_long || result.too_long) return longer_than_allowed();
  if (result.end != TransferResult::End::Completed) return no_answer_failure(result.error);
  return body;
}

}  // namespace ember
