#pragma once
// The screen's fonts. The toolkit keeps one rasterised font per size, so each size the
// screen uses is built once: Cinzel with the proportional face behind it for the
// characters it lacks, and the proportional face alone for everything else.

struct ImFont;

namespace ember {

struct FontRef {
  ImFont* font = nullptr;
  float size = 0;
};

struct Fonts {
  FontRef cinzel14, cinzel16, cinzel20;
  FontRef plain12, plain13, plain14, plain16;
};

// Builds the atlas for the current toolkit context. `pixel_scale` is how many
// physical pixels a logical pixel has, so glyphs are rasterised at the display's
// real resolution and stay sharp.
Fonts install_fonts(float pixel_scale);

}  // namespace ember
