#pragma once
// Where one transfer's answer goes: the client's whole-body reads, the streaming GET of
// downloads and the agent below them all hand over the same pair of callbacks.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ember {

// Both run inside curl's callbacks. `on_head` is called once with the final status
// before any body bytes; returning false drops the body. `on_data` receives the body in
// chunks of at most 256 KiB; returning false stops the transfer (the sink failed). An
// exception counts as false and never reaches curl. Either may be left empty.
struct TransferSink {
  std::function<bool(std::uint16_t status)> on_head;
  std::function<bool(const char* data, std::size_t size)> on_data;
};

}  // namespace ember
