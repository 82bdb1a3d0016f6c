#include "net/speed_budget.h"

namespace ember {

SpeedBudget::SpeedBudget(std::uint64_t bytes_per_second, Clock::time_point now)
    : bytes_per_second_(static_cast<double>(bytes_per_second)), from_(now) {}

SpeedBudget::Clock::duration SpeedBudget::wait_before_reading(std::uint64_t received,
                                                              Clock::time_point now) {
  const auto due =
      from_ + std::chrono::duration_cast<Clock::duration>(
                  std::chrono::duration<double>(static_cast<double>(received) / bytes_per_second_));
  if (due > now) return due - now;
  // Behind schedule by more than the saving allows: the schedule moves on, as if
  // the bytes had been read just that much too slowly.
  if (now - due > SAVED_AT_MOST) from_ += (now - due) - SAVED_AT_MOST;
  return Clock::duration::zero();
}

}  // namespace ember
