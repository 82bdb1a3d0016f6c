// The signed metadata reader: any text is either refused with a sentence that names the
// role, or read into metadata whose signed bytes are canonical (encoding them again
// changes nothing). The first byte picks the role type; the path patterns get the rest
// split at a NUL, so a pattern with many stars cannot hang the search.

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "trust/canonical_json.h"
#include "trust/metadata.h"
#include "trust/path_pattern.h"

using namespace ember;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kTypes[] = {"root", "timestamp", "snapshot", "targets"};
  const char* type = kTypes[data[0] % 4];
  const std::string_view text = fuzz::as_text(data + 1, size - 1);

  const auto metadata = trust::read_metadata(text, type, type);
  if (!metadata) {
    fuzz::check(metadata.error().starts_with("The server's signed "), "a refusal names the role");
  } else {
    fuzz::check(metadata->type == type, "the type read is the type asked for");
    // The canonical form leaves control characters in strings raw, which no JSON parser
    // reads back; any other canonical text must encode to itself.
    const auto reread = nlohmann::json::parse(metadata->canonical_signed, nullptr, false);
    if (reread.is_discarded()) {
      bool control = false;
      for (const char c : metadata->canonical_signed)
        control = control || static_cast<unsigned char>(c) < 0x20;
      fuzz::check(control, "the signed bytes are JSON unless a string holds a control character");
    } else {
      const auto again = trust::canonical_json(reread);
      fuzz::check(again.ok() && *again == metadata->canonical_signed,
                  "the signed bytes are canonical");
    }
  }

  const auto pieces = fuzz::parts(text, 2);
  (void)trust::path_matches_pattern(pieces[0], pieces[1]);
  return 0;
}
