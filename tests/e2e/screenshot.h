#pragma once
// A decoded screenshot and the colour checks the window tests make on it.

#include <filesystem>
#include <optional>
#include <vector>

#include "ui/screen/palette.h"

namespace ember::test {

class Screenshot {
 public:
  static std::optional<Screenshot> load(const std::filesystem::path& png);

  int width() const { return width_; }
  int height() const { return height_; }
  Rgba at(int x, int y) const;
  // How many pixels in the rectangle lie within `tolerance` of `colour` per channel.
  int count_near(int left, int top, int right, int bottom, Rgba colour, int tolerance) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<unsigned char> rgb_;
};

bool near(Rgba a, Rgba b, int tolerance);

}  // namespace ember::test
