#include "ui/app/creation.h"

#include <utility>

#include "net/status_probe.h"
#include "play/phase_log.h"
#include "store/directories.h"
#include "store/download_limit.h"
#include "store/server_candidates.h"
#include "store/settings.h"
#include "ui/platform/embedded_assets.h"
#include "ui/platform/image_decode.h"
#include "ui/screen/screen_layout.h"
#include "ui/screen/theme.h"

namespace ember {
namespace {

// Sprite blocks match the software renderer's smallest raster block.
constexpr int SPRITE_BLOCK = 16;

unsigned upload_texture(const GlFunctions& gl, int width, int height, const unsigned char* pixels,
                        unsigned filter) {
  unsigned id = 0;
  gl.gen_textures(1, &id);
  gl.bind_texture(GL_TEXTURE_2D, id);
  gl.tex_parameter_i(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<int>(filter));
  gl.tex_parameter_i(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<int>(filter));
  gl.tex_parameter_i(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.tex_parameter_i(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.pixel_store_i(GL_UNPACK_ALIGNMENT, 1);
  gl.pixel_store_i(GL_UNPACK_ROW_LENGTH, 0);
  gl.tex_image_2d(GL_TEXTURE_2D, 0, static_cast<int>(GL_RGBA), width, height, 0, GL_RGBA,
                  GL_UNSIGNED_BYTE, pixels);
  return id;
}

// The logo as a straight-alpha RGBA texture with linear filtering both ways, for any
// place the sprites were not made for.
Texture upload_logo(const GlFunctions& gl, const RgbaImage& image) {
  const unsigned id = upload_texture(gl, image.width, image.height, image.pixels.data(), GL_LINEAR);
  return Texture{id, static_cast<float>(image.width), static_cast<float>(image.height)};
}

// One texel per covered pixel, so nearest filtering reads back exactly the sampled
// colours.
std::optional<LogoSprite> make_logo_sprite(const GlFunctions& gl, const RgbaImage& image, Rect rect,
                                           float scale) {
  const ScreenImage screen = sample_for_screen(image, rect, scale);
  if (screen.width <= 0 || screen.height <= 0) return std::nullopt;
  LogoSprite sprite;
  sprite.rect = rect;
  sprite.scale = scale;
  sprite.texture =
      upload_texture(gl, screen.width, screen.height, screen.pixels.data(), GL_NEAREST);
  sprite.left = screen.left;
  sprite.top = screen.top;
  sprite.width = screen.width;
  sprite.height = screen.height;
  sprite.runs = visible_runs(screen, SPRITE_BLOCK);
  return sprite;
}

}  // namespace

LauncherWithFonts create_launcher(const GlFunctions& gl, float pixel_scale,
                                  std::function<void()> wake) {
  const Settings settings = load_settings();
  std::vector<std::string> servers = server_candidates();
  std::optional<Texture> logo;
  std::vector<LogoSprite> sprites;
  if (const auto image = decode_png(logo_png())) {
    logo = upload_logo(gl, *image);
    // The window is never resized, so the panel is the whole window.
    const Rect panel{0, 0, WINDOW_WIDTH, WINDOW_HEIGHT};
    const ImageSize size{logo->width, logo->height};
    for (const ScreenView view : {ScreenView::Busy, ScreenView::Form}) {
      if (auto sprite = make_logo_sprite(gl, *image, logo_rect(panel, size, view), pixel_scale))
        sprites.push_back(std::move(*sprite));
    }
  }
  Fonts fonts = install_fonts(pixel_scale);
  install_theme();

  LauncherApp app =
      make_launcher_app(settings, std::move(servers), data_dir() / "game", std::move(wake));
  // Before the probe and the caller's test login, so their first sentences are in the log too.
  start_launcher_log(*app.shared, data_dir());
  app.logo = logo;
  app.logo_sprites = std::move(sprites);
  app.download_limit = download_limit_from_environment();
  if (settings.remember && !settings.username.empty()) {
    app.password_lookup.emplace(
        settings.username, [settings] { return remembered_password(settings); }, app.wake);
  }

  start_probe(app.servers, app.reporter());
  return LauncherWithFonts{std::move(app), fonts};
}

}  // namespace ember
