/*
 * Samples an RGBA image into the physical pixels whose centres fall inside a scaled rectangle,
 * filtering bilinearly and clamping at the image edges. It then finds which block-sized areas of
 * that result hold any non-transparent pixel. `sample_for_screen` gives a ScreenImage placed by
 * its `left` and `top` in physical pixels. `visible_runs` reads that image and returns rectangles
 * relative to it, merging neighbouring visible blocks within each band of rows.
 */
#include "ui/screen/logo_sprite.h"

#include <algorithm>
#include <cmath>

namespace ember {
namespace {

// The first pixel whose centre is at or after `edge`.
int first_centre_at(float edge) { return static_cast<int>(std::ceil(edge - 0.5f)); }

}  // namespace

ScreenImage sample_for_screen(const RgbaImage& image, Rect rect, float scale) {
  ScreenImage out;
  // `!(scale > 0)` also rejects a NaN scale, so the result stays empty with zero size.
  if (image.width <= 0 || image.height <= 0 || !(scale > 0)) return out;
  const float left = rect.left * scale;
  const float top = rect.top * scale;
  const float width = rect.width() * scale;
  const float height = rect.height() * scale;
  // A zero, negative or NaN extent after scaling yields an empty image rather than a negative
  // size.
  if (!(width > 0) || !(height > 0)) return out;
  // For example, a left edge of 10.3 gives ceil(9.8) = 10, whose centre 10.5 is inside; a left
  // edge of 10.6 gives 11, because centre 10.5 lies outside.
  out.left = first_centre_at(left);
  out.top = first_centre_at(top);
  // Columns run up to, but not including, the first centre at or past the right edge. With left
  // 10.3 and width 4.4 the right edge is 14.7 and first_centre_at gives 15, so the width is 5
  // (pixels 10 to 14). If no centre falls inside, max keeps it at 0.
  out.width = std::max(0, first_centre_at(left + width) - out.left);
  out.height = std::max(0, first_centre_at(top + height) - out.top);
  // Four bytes per pixel, zero-filled until the loops below write every one.
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);

  // Out-of-range coordinates are clamped, so texels past an edge repeat the edge texel.
  const auto texel = [&](int x, int y, int channel) {
    x = std::clamp(x, 0, image.width - 1);
    y = std::clamp(y, 0, image.height - 1);
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x)) *
                               4 +
                           static_cast<std::size_t>(channel);
    return static_cast<float>(image.pixels[at]);
  };
  for (int row = 0; row < out.height; ++row) {
    // Texture coordinate of the pixel centre, in texels, as the rasteriser
    // interpolates it; the linear filter then weighs the four texels around it.
    const float v = (static_cast<float>(out.top + row) + 0.5f - top) / height *
                        static_cast<float>(image.height) -
                    0.5f;
    // floor rather than truncation: a v of -0.3 gives y0 = -1 and fy = 0.7, and both rows clamp to
    // row 0.
    const int y0 = static_cast<int>(std::floor(v));
    const float fy = v - static_cast<float>(y0);
    for (int column = 0; column < out.width; ++column) {
      // For a 1200-wide image drawn 600 pixels wide from left 0, column 0 has centre 0.5, so u =
      // 0.5 / 600 × 1200 − 0.5 = 0.5. That gives x0 = 0 and fx = 0.5, an even mix of texels 0 and
      // 1.
      const float u = (static_cast<float>(out.left + column) + 0.5f - left) / width *
                          static_cast<float>(image.width) -
                      0.5f;
      const int x0 = static_cast<int>(std::floor(u));
      const float fx = u - static_cast<float>(x0);
      unsigned char* pixel =
          &out.pixels[(static_cast<std::size_t>(row) * static_cast<std::size_t>(out.width) +
                       static_cast<std::size_t>(column)) *
                      4];
      for (int channel = 0; channel < 4; ++channel) {
        // Interpolates across x within each of the two rows, then across y below. Each channel,
        // alpha included, is filtered on its own without weighting colour by alpha.
        const float upper = texel(x0, y0, channel) * (1 - fx) + texel(x0 + 1, y0, channel) * fx;
        const float lower =
            texel(x0, y0 + 1, channel) * (1 - fx) + texel(x0 + 1, y0 + 1, channel) * fx;
        const float value = upper * (1 - fy) + lower * fy;
        // Rounds to the nearest integer and clamps to the byte range.
        pixel[channel] = static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
      }
    }
  }
  return out;
}

std::vector<PixelRun> visible_runs(const ScreenImage& image, int block) {
  std::vector<PixelRun> runs;
  // A non-positive block size returns no runs.
  if (block <= 0) return runs;
  // Scans one block for any pixel whose alpha byte (offset 3) is non-zero, stopping at the first
  // one.
  const auto visible = [&](int left, int top, int right, int bottom) {
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        const std::size_t at =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
             static_cast<std::size_t>(x)) *
                4 +
            3;
        if (image.pixels[at] != 0) return true;
      }
    }
    return false;
  };
  for (int top = 0; top < image.height; top += block) {
    // The last band and the last column of blocks may be shorter than `block`; min clips them to
    // the image.
    const int bottom = std::min(image.height, top + block);
    // `open` is reset for each band, so a run never spans two bands.
    bool open = false;
    for (int left = 0; left < image.width; left += block) {
      const int right = std::min(image.width, left + block);
      if (!visible(left, top, right, bottom)) {
        open = false;
        continue;
      }
      if (open) {
        // Extends the run from the previous visible block. With width 10 and block 4, visible
        // blocks [0,4) and [4,8) followed by an empty [8,10) give one run from 0 to 8.
        runs.back().right = right;
      } else {
        runs.push_back({left, top, right, bottom});
        open = true;
      }
    }
  }
  return runs;
}

}  // namespace ember
