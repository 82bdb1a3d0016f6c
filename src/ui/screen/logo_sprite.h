#pragma once
// The logo as the screen shows it, made once instead of every frame.
//
// Under a software renderer the logo was the costliest thing in a busy frame: every
// frame sampled the 1200-pixel artwork down to the drawn size with linear filtering
// and blended each of the pixels it covers, although well over half of them are fully
// transparent. The sprite holds, for one place on screen, exactly the colours that
// sampling gives at each covered pixel; it is drawn one texel per pixel and only in
// the blocks that hold a visible pixel, which leaves the picture as it was.

#include <vector>

#include "ui/platform/image_decode.h"
#include "ui/screen/geometry.h"

namespace ember {

// The physical pixels whose centres lie inside a rectangle, with the artwork sampled
// at those centres as the OpenGL linear filter with clamped edges does.
struct ScreenImage {
  int left = 0;  // physical pixel coordinates of the first column and row
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // straight-alpha RGBA, rows top to bottom
};

// `rect` in logical pixels, `scale` physical pixels per logical pixel.
ScreenImage sample_for_screen(const RgbaImage& image, Rect rect, float scale);

// Block-aligned runs of a screen image that hold at least one pixel with alpha above
// zero, in pixels relative to the image; neighbouring blocks in a row are merged.
struct PixelRun {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const PixelRun&) const = default;
};
std::vector<PixelRun> visible_runs(const ScreenImage& image, int block);

// A screen image uploaded as a texture, for the one place and scale it was made for.
struct LogoSprite {
  Rect rect;        // where the layout puts the logo, logical pixels
  float scale = 1;  // physical pixels per logical pixel
  unsigned texture = 0;
  int left = 0;  // the screen image's first pixel and size, physical pixels
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<PixelRun> runs;
};

}  // namespace ember
