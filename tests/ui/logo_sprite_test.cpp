#include "ui/screen/logo_sprite.h"

#include <gtest/gtest.h>

namespace ember {
namespace {

// One channel per texel is enough to follow the filter; the others copy it.
RgbaImage grey(int width, int height, const std::vector<unsigned char>& values) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  for (unsigned char value : values)
    image.pixels.insert(image.pixels.end(), {value, value, value, value});
  return image;
}

std::vector<int> reds(const ScreenImage& image) {
  std::vector<int> out;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) out.push_back(image.pixels[i]);
  return out;
}

TEST(LogoSprite, SamplesAtPixelCentresLikeTheLinearFilterWithClampedEdges) {
  // Two texels drawn over four pixels: centres fall at texel positions -0.25, 0.25,
  // 0.75 and 1.25, so the outer ones clamp and the inner ones blend a quarter.
  const ScreenImage image = sample_for_screen(grey(2, 1, {0, 200}), Rect{10, 0, 14, 1}, 1.0f);
  EXPECT_EQ(image.left, 10);
  EXPECT_EQ(image.top, 0);
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.height, 1);
  EXPECT_EQ(reds(image), (std::vector<int>{0, 50, 150, 200}));
}

TEST(LogoSprite, CoversThePixelsWhoseCentresLieInsideAtTheGivenScale) {
  // 3.2 to 5.6 logical pixels at scale 2 is 6.4 to 11.2: centres 6.5 ... 10.5.
  const ScreenImage image = sample_for_screen(grey(1, 1, {9}), Rect{3.2f, 3.2f, 5.6f, 5.6f}, 2.0f);
  EXPECT_EQ(image.left, 6);
  EXPECT_EQ(image.top, 6);
  EXPECT_EQ(image.width, 5);
  EXPECT_EQ(image.height, 5);
  EXPECT_EQ(reds(image), std::vector<int>(25, 9));
}

TEST(LogoSprite, NothingForAnEmptyImageOrRectangle) {
  EXPECT_EQ(sample_for_screen(RgbaImage{}, Rect{0, 0, 10, 10}, 1.0f).width, 0);
  EXPECT_EQ(sample_for_screen(grey(1, 1, {1}), Rect{5, 5, 5, 9}, 1.0f).width, 0);
}

TEST(LogoSprite, RunsSkipBlocksWithoutAVisiblePixelAndMergeNeighbours) {
  // 6 x 4 pixels in blocks of 2: a visible pixel in blocks (0,0), (1,0) and (2,1).
  ScreenImage image;
  image.width = 6;
  image.height = 4;
  image.pixels.assign(6 * 4 * 4, 0);
  const auto show = [&](int x, int y) { image.pixels[(y * 6 + x) * 4 + 3] = 1; };
  show(1, 1);
  show(2, 0);
  show(5, 3);
  EXPECT_EQ(visible_runs(image, 2), (std::vector<PixelRun>{{0, 0, 4, 2}, {4, 2, 6, 4}}));
  // A last block cut short by the image's edge keeps the edge.
  EXPECT_EQ(visible_runs(image, 4), (std::vector<PixelRun>{{0, 0, 6, 4}}));
}

}  // namespace
}  // namespace ember
