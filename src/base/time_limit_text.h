#pragma once
// How a time limit reads in a sentence the player sees.

#include <chrono>
#include <string>

namespace ember {

// "60 seconds" reads "1 minute"; "10 minutes", "1 second", "90 seconds"; a limit that is
// not whole seconds (tests) in milliseconds: "1500 milliseconds".
std::string describe_time_limit(std::chrono::milliseconds limit);

}  // namespace ember
