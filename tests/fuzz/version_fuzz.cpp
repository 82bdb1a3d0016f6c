// Version texts: one number per "." piece, a text rebuilt from the numbers reads the
// same, and the order is a strict weak order. Input: three texts split at NUL bytes.

#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "play/version.h"

using namespace ember;

namespace {

std::string joined(const std::vector<std::uint64_t>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i)
    text += (i ? "." : "") + std::to_string(numbers[i]);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto texts = fuzz::parts(fuzz::as_text(data, size), 3);
  const std::string_view a = texts[0], b = texts[1], c = texts[2];
  const auto va = parse_version(a), vb = parse_version(b), vc = parse_version(c);

  fuzz::check(va.size() == static_cast<std::size_t>(std::count(a.begin(), a.end(), '.')) + 1,
              "one number per piece");
  fuzz::check(parse_version(joined(va)) == va, "the numbers written again read the same");
  fuzz::check(version_less(a, b) == version_less(va, vb), "texts compare as their numbers");
  fuzz::check(!version_less(va, va), "no version is below itself");
  fuzz::check(!(version_less(va, vb) && version_less(vb, va)), "the order is asymmetric");
  if (version_less(va, vb) && version_less(vb, vc))
    fuzz::check(version_less(va, vc), "the order is transitive");
  return 0;
}
