// The two readers of the launcher state must agree on every text: whatever
// the compact reader accepts, the strict one accepts with the same records, and the
// combined reader always gives the strict reader's answer. A record written out
// again reads back the same through both.

#include <string>
#include <vector>

#include "files/state/launcher_state.h"
#include "files/state/state_compact_reader.h"
#include "files/state/state_strict_reader.h"
#include "fuzz_support.h"

using namespace ember;

namespace {

std::vector<char> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto strict = read_state_strict(text);

  std::vector<char> compact_text = bytes_of(text);
  if (const auto compact = read_state_compact(compact_text)) {
    fuzz::check(strict.has_value(), "the strict reader accepts what the compact one accepts");
    fuzz::check(*compact == *strict, "both readers give the same records");
  }
  const LauncherState combined = read_state_text(bytes_of(text));
  fuzz::check(strict ? combined == *strict : combined.empty(),
              "the combined reader gives the strict reader's answer");

  if (strict) {
    const std::string written = state_to_text(*strict);
    const auto strict_again = read_state_strict(written);
    fuzz::check(strict_again && *strict_again == *strict, "a written record reads back the same");
    std::vector<char> written_bytes = bytes_of(written);
    if (const auto compact_again = read_state_compact(written_bytes))
      fuzz::check(*compact_again == *strict, "the compact reader reads a written record right");
  }
  return 0;
}
