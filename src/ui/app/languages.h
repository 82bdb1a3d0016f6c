#pragma once
// The languages the player can pick. The launcher's own texts stay English; the code
// is saved in the settings and handed to the game.

#include <array>
#include <cstddef>
#include <string_view>

namespace ember {

struct Language {
  std::string_view code;
  std::string_view name;
};

inline constexpr std::array<Language, 20> LANGUAGES{{
    {"en", "English"},
    {"de", "Deutsch"},
    {"fr", "Fran\u00e7ais"},
    {"es", "Espa\u00f1ol"},
    {"it", "Italiano"},
    {"pl", "Polski"},
    {"pt", "Portugu\u00eas"},
    {"ru", "\u0420\u0443\u0441\u0441\u043a\u0438\u0439"},
    {"tr", "T\u00fcrk\u00e7e"},
    {"cs", "\u010ce\u0161tina"},
    {"hu", "Magyar"},
    {"ro", "Rom\u00e2n\u0103"},
    {"sk", "Sloven\u010dina"},
    {"bg", "\u0411\u044a\u043b\u0433\u0430\u0440\u0441\u043a\u0438"},
    {"el", "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"},
    {"ar", "Arabic"},
    {"fa", "Persian"},
    {"ko", "Korean"},
    {"zh", "Chinese (simplified)"},
    {"tw", "Chinese (traditional)"},
}};

// The row whose code is exactly `code` (case-sensitive); row 0 when none is.
std::size_t find_language(std::string_view code);

// The row reached by one arrow press, wrapping at both ends.
std::size_t step_language(std::size_t row, int step);

}  // namespace ember
