#pragma once
// What children print and the system hands over is bytes; the user sees text.

#include <string>
#include <string_view>

namespace ember {

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace ember
