/*
 * Turns a time limit into words, in the largest unit that divides it exactly: minutes, then
 * seconds, then milliseconds.
 */
#include "base/time_limit_text.h"

namespace ember {

std::string describe_time_limit(std::chrono::milliseconds limit) {
  const auto count = limit.count();
  auto plural = [](long long n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  // Zero reads "0 minutes"; 90000 fails this test and reads "90 seconds".
  if (count % 60'000 == 0) return plural(count / 60'000, "minute");
  if (count % 1000 == 0) return plural(count / 1000, "second");
  return plural(count, "millisecond");
}

}  // namespace ember
