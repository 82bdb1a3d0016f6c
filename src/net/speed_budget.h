#pragma once
// The player's download limit as one budget for every transfer together: bytes are
// due at the limit's rate, and reading waits while more has come than is due. Time in
// which nothing was read (the plan before the first request, a retry's wait, a server
// slow to answer) saves up at most SAVED_AT_MOST of the budget, so what follows an idle
// spell passes at the limit too, not in a burst at the line's full speed.

#include <chrono>
#include <cstdint>

namespace ember {

class SpeedBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // A quarter second: one piece of a limited transfer (see transfer_state.cpp).
  static constexpr Clock::duration SAVED_AT_MOST = std::chrono::milliseconds(250);

  SpeedBudget(std::uint64_t bytes_per_second, Clock::time_point now);

  // How long reading must wait at `now`, with `received` bytes read so far in all.
  // Zero once they are within the budget; the budget left unspent is capped here.
  Clock::duration wait_before_reading(std::uint64_t received, Clock::time_point now);

 private:
  double bytes_per_second_;
  Clock::time_point from_;  // when the first byte fell due, moved on by idle spells
};

}  // namespace ember
