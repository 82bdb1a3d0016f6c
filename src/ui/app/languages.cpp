/*
 * Row lookups over LANGUAGES, by code and by arrow step.
 */
#include "ui/app/languages.h"

namespace ember {

std::size_t find_language(std::string_view code) {
  for (std::size_t row = 0; row < LANGUAGES.size(); ++row) {
    if (LANGUAGES[row].code == code) return row;
  }
  return 0;
}

std::size_t step_language(std::size_t row, int step) {
  const auto count = static_cast<long long>(LANGUAGES.size());
  long long next = (static_cast<long long>(row) + step) % count;
  // C++ % keeps the sign: row 0 with step -1 gives -1, wrapped to 19.
  if (next < 0) next += count;
  return static_cast<std::size_t>(next);
}

}  // namespace ember
