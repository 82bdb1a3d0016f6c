#pragma once
// The files that are built into the executable: nothing is read from disk at run time.

#include <cstddef>
#include <span>

namespace ember {

using Bytes = std::span<const unsigned char>;

Bytes logo_png();    // 1200 x 534 title artwork
Bytes icon_png();    // 128 x 128 window icon
Bytes cinzel_ttf();  // display face
Bytes dejavu_ttf();  // proportional face for everything else

}  // namespace ember
