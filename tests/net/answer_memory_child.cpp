// Reads one answer of a server in a process of its own and prints how far its
// resident size rose above what it was just before the request: the kernel's own
// measure of the reader's peak, undisturbed by the test's other work.
// Usage: net_answer_memory_child <base url> status|sign-in

#include <cstdio>
#include <fstream>
#include <string>

#include "net/sign_in.h"
#include "net/status_probe.h"

namespace {

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in KiB; -1 when missing.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const ember::ApiClient client = ember::make_client(argv[1]);
  const std::string what = argv[2];

  // From here the peak starts again at the present size.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = status_kib("VmRSS");
  bool answered = false;
  if (what == "status") {
    answered = ember::fetch_status(client).has_value();
  } else {
    const auto signed_in = ember::sign_in(client, "ada", "secret");
    answered = signed_in.ok() || signed_in.error() == "The server did not accept the sign-in.";
  }
  const long peak = status_kib("VmHWM");
  if (before < 0 || peak < 0) return 3;
  std::printf("answered %d rise_kib %ld\n", answered ? 1 : 0, peak - before);
  return 0;
}
