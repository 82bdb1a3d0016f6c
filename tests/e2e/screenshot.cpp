/*
 * Decodes a PNG into packed RGB bytes and answers pixel and rectangle colour queries on it; load
 * must succeed before the other methods see any pixels.
 */
#include "screenshot.h"

#include <cstdlib>

#include <stb_image.h>

namespace ember::test {

std::optional<Screenshot> Screenshot::load(const std::filesystem::path& png) {
  int width = 0;
  int height = 0;
  int channels = 0;
  // Asking for 3 channels makes stb_image convert any PNG to RGB, so the copy below is
  // width*height*3 bytes.
  unsigned char* data = stbi_load(png.c_str(), &width, &height, &channels, 3);
  if (data == nullptr) return std::nullopt;
  Screenshot shot;
  shot.width_ = width;
  shot.height_ = height;
  shot.rgb_.assign(data, data + static_cast<std::size_t>(width) * height * 3);
  stbi_image_free(data);
  return shot;
}

Rgba Screenshot::at(int x, int y) const {
  // Pixels outside the picture read as black, and since near ignores alpha, count_near counts them
  // as black.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  // Row-major, 3 bytes per pixel: at width 1000, pixel (2,1) starts at (1000+2)*3 = 3006.
  const std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 3;
  return {rgb_[i], rgb_[i + 1], rgb_[i + 2], 255};
}

int Screenshot::count_near(int left, int top, int right, int bottom, Rgba colour,
                           int tolerance) const {
  int count = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (near(at(x, y), colour, tolerance)) ++count;
  return count;
}

bool near(Rgba a, Rgba b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

}  // namespace ember::test
