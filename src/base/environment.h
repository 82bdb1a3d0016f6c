#pragma once
// The process environment, read through one door: a whole copy for a child process,
// or one variable at a time through a lookup that tests replace with a table.

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace ember {

// Name -> value, in bytes as the system gave them (not necessarily UTF-8).
using Environment = std::map<std::string, std::string>;

// The launcher's own environment at the moment of the call.
Environment environment_of_this_process();

// Answers a variable's value, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment (getenv): set but empty is "", unset is nothing.
std::optional<std::string> process_environment(const char* name);

}  // namespace ember
