#include "ui/screen/fonts.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include "ui/platform/embedded_assets.h"

namespace ember {
namespace {

// Latin with its extensions, Greek, Cyrillic, general punctuation and the password
// bullet: enough for every language name and anything a player types in those scripts.
const ImWchar GLYPH_RANGES[] = {
    0x0020, 0x024F,  // Basic Latin, Latin-1, Latin Extended-A and -B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x052F,  // Cyrillic and its supplement
    0x1E00, 0x1EFF,  // Latin Extended Additional
    0x2000, 0x206F,  // General Punctuation
    0x20AC, 0x20AC,  // Euro sign
    0x25CF, 0x25CF,  // black circle
    0,
};

// A face either makes a font of its own or fills in the glyphs the last one lacks.
enum class Merge { NewFont, IntoLastFont };

ImFont* add_face(Bytes data, float pixels, float pixel_scale, Merge merge) {
  ImFontConfig config;
  // The data lives in the executable's read-only section; the atlas must not free it.
  config.FontDataOwnedByAtlas = false;
  config.MergeMode = merge == Merge::IntoLastFont;
  // stb_truetype and FreeType only read the buffer; the toolkit's signature is not const.
  void* font_data = const_cast<unsigned char*>(data.data());
  return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(font_data, static_cast<int>(data.size()),
                                                    pixels * pixel_scale, &config, GLYPH_RANGES);
}

FontRef cinzel(float size, float pixel_scale) {
  ImFont* font = add_face(cinzel_ttf(), size, pixel_scale, Merge::NewFont);
  // Merged after Cinzel, the proportional face only fills in glyphs Cinzel lacks.
  add_face(dejavu_ttf(), size, pixel_scale, Merge::IntoLastFont);
  return {font, size};
}

FontRef plain(float size, float pixel_scale) {
  return {add_face(dejavu_ttf(), size, pixel_scale, Merge::NewFont), size};
}

}  // namespace

Fonts install_fonts(float pixel_scale) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  io.Fonts->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  Fonts fonts;
  // The first font added becomes the toolkit's default for anything it draws itself.
  fonts.plain13 = plain(13, pixel_scale);
  fonts.plain12 = plain(12, pixel_scale);
  fonts.plain14 = plain(14, pixel_scale);
  fonts.plain16 = plain(16, pixel_scale);
  fonts.cinzel14 = cinzel(14, pixel_scale);
  fonts.cinzel16 = cinzel(16, pixel_scale);
  fonts.cinzel20 = cinzel(20, pixel_scale);
  io.Fonts->Build();
  // Fonts are rasterised in physical pixels; the toolkit lays out in logical ones.
  io.FontGlobalScale = 1.0f / pixel_scale;
  return fonts;
}

}  // namespace ember
