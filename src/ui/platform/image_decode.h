#pragma once
// PNG to straight-alpha RGBA, for the window icon and the logo.

#include <optional>
#include <vector>

#include "ui/platform/embedded_assets.h"

namespace ember {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // width * height * 4, rows top to bottom
};

std::optional<RgbaImage> decode_png(Bytes png);

}  // namespace ember
