/*
 * Builds the launcher at start-up: reads settings and the server list, uploads the logo, installs
 * fonts at the pixel scale and the theme, then assembles the app, starts a remembered-password
 * lookup, the server probe and any test login from the environment. The GL calls need the context
 * `gl` was loaded from to be current.
 */
#include "ui/creation.h"

#include <cstdlib>
#include <utility>

#include "net/status_probe.h"
#include "store/directories.h"
#include "store/server_candidates.h"
#include "store/settings.h"
#include "ui/embedded_assets.h"
#include "ui/form_action.h"
#include "ui/image_decode.h"
#include "ui/theme.h"

namespace ember {
namespace {

constexpr unsigned GL_TEXTURE_2D = 0x0DE1;
constexpr unsigned GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr unsigned GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr unsigned GL_TEXTURE_WRAP_S = 0x2802;
constexpr unsigned GL_TEXTURE_WRAP_T = 0x2803;
constexpr unsigned GL_CLAMP_TO_EDGE = 0x812F;
constexpr unsigned GL_LINEAR = 0x2601;
constexpr unsigned GL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr unsigned GL_UNPACK_ROW_LENGTH = 0x0CF2;
constexpr unsigned GL_RGBA = 0x1908;
constexpr unsigned GL_UNSIGNED_BYTE = 0x1401;

// The logo as a straight-alpha RGBA texture with linear filtering both ways; absent
// when the embedded image does not decode.
std::optional<Texture> upload_logo(const GlFunctions& gl) {
  const auto image = decode_png(logo_png());
  if (!image) return std::nullopt;
  unsigned id = 0;
  gl.gen_textures(1, &id);
  gl.bind_texture(GL_TEXTURE_2D, id);
  gl.tex_parameter_i(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.tex_parameter_i(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.tex_parameter_i(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.tex_parameter_i(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Alignment 1 and row length 0 make OpenGL read the decoded pixels as tightly packed rows of the
  // image's own width, with no padding between rows.
  gl.pixel_store_i(GL_UNPACK_ALIGNMENT, 1);
  gl.pixel_store_i(GL_UNPACK_ROW_LENGTH, 0);
  gl.tex_image_2d(GL_TEXTURE_2D, 0, static_cast<int>(GL_RGBA), image->width, image->height, 0,
                  GL_RGBA, GL_UNSIGNED_BYTE, image->pixels.data());
  return Texture{id, static_cast<float>(image->width), static_cast<float>(image->height)};
}

}  // namespace

Created create_launcher(const GlFunctions& gl, float pixel_scale, std::function<void()> wake) {
  const Settings settings = load_settings();
  std::vector<std::string> servers = server_candidates();
  std::optional<Texture> logo = upload_logo(gl);
  Fonts fonts = install_fonts(pixel_scale);
  install_theme();

  LauncherApp app =
      make_launcher_app(settings, std::move(servers), data_dir() / "game", std::move(wake));
  app.logo = logo;
  // A lookup starts only for a remembered, named user; the lambda holds its own copy of the
  // settings, so it outlives this function's local.
  if (settings.remember && !settings.username.empty()) {
    app.password_lookup.emplace(
        settings.username, [settings] { return remembered_password(settings); }, app.wake);
  }

  start_probe(app.servers, app.reporter());
  // getenv gives null when the variable is unset, and run_test_login receives that as it is.
  run_test_login(app, std::getenv("EMBERFALLOW_TEST_LOGIN"));
  return Created{std::move(app), fonts};
}

}  // namespace ember
