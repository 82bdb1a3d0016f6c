// The settings reader: any text gives a record or nothing, and a record it accepts
// is written by the launcher as a text that reads back the same record.

#include "fuzz_support.h"
#include "store/settings.h"

using namespace ember;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto settings = parse_settings(fuzz::as_text(data, size));
  if (!settings) return 0;
  const auto written = serialise_settings(*settings);
  fuzz::check(written.has_value(), "an accepted record can be written");
  const auto again = parse_settings(*written);
  fuzz::check(again && *again == *settings, "a written record reads back the same");
  return 0;
}
