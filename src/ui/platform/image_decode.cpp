/*
 * Decodes a PNG into a tightly packed RGBA buffer through stb_image. The pixels are copied into
 * owned storage and stb's buffer is freed; empty, oversized or undecodable data yields nothing.
 */
#include "ui/platform/image_decode.h"

#include <climits>

#include <stb_image.h>

namespace ember {

std::optional<RgbaImage> decode_png(Bytes png) {
  // stb takes the length as an int, so a buffer longer than INT_MAX bytes cannot be passed to it.
  if (png.empty() || png.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  int width = 0;
  int height = 0;
  int channels = 0;
  // Asking for 4 channels makes stb convert any source layout to RGBA, so the copy below is
  // width*height*4 bytes whatever `channels` reports.
  unsigned char* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width,
                                                &height, &channels, 4);
  if (pixels == nullptr) return std::nullopt;
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
  stbi_image_free(pixels);
  return image;
}

}  // namespace ember
