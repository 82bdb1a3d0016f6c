#pragma once
// The handful of OpenGL calls the launcher makes itself (the logo texture and the
// clear), looked up through SDL once a context exists. Fetching them at run time keeps
// the executable free of a link-time libGL, so one binary serves GLX and EGL.

#include <cstdint>

namespace ember {

struct GlFunctions {
  using Enum = unsigned int;
  void (*gen_textures)(int, unsigned*) = nullptr;
  void (*delete_textures)(int, const unsigned*) = nullptr;
  void (*bind_texture)(Enum, unsigned) = nullptr;
  void (*tex_parameter_i)(Enum, Enum, int) = nullptr;
  void (*pixel_store_i)(Enum, int) = nullptr;
  void (*tex_image_2d)(Enum, int, int, int, int, int, Enum, Enum, const void*) = nullptr;
  void (*viewport)(int, int, int, int) = nullptr;
  void (*clear_color)(float, float, float, float) = nullptr;
  void (*clear)(unsigned) = nullptr;
  void (*scissor)(int, int, int, int) = nullptr;
  void (*enable)(Enum) = nullptr;
  void (*disable)(Enum) = nullptr;

  bool complete() const;
};

// The values those calls take, as OpenGL's own headers define them; the launcher does
// not include those headers, for the same reason it does not link libGL.
inline constexpr GlFunctions::Enum GL_TEXTURE_2D = 0x0DE1;
inline constexpr GlFunctions::Enum GL_TEXTURE_MIN_FILTER = 0x2801;
inline constexpr GlFunctions::Enum GL_TEXTURE_MAG_FILTER = 0x2800;
inline constexpr GlFunctions::Enum GL_TEXTURE_WRAP_S = 0x2802;
inline constexpr GlFunctions::Enum GL_TEXTURE_WRAP_T = 0x2803;
inline constexpr GlFunctions::Enum GL_CLAMP_TO_EDGE = 0x812F;
inline constexpr GlFunctions::Enum GL_LINEAR = 0x2601;
inline constexpr GlFunctions::Enum GL_NEAREST = 0x2600;
inline constexpr GlFunctions::Enum GL_UNPACK_ALIGNMENT = 0x0CF5;
inline constexpr GlFunctions::Enum GL_UNPACK_ROW_LENGTH = 0x0CF2;
inline constexpr GlFunctions::Enum GL_RGBA = 0x1908;
inline constexpr GlFunctions::Enum GL_UNSIGNED_BYTE = 0x1401;
inline constexpr GlFunctions::Enum GL_SCISSOR_TEST = 0x0C11;
inline constexpr unsigned GL_COLOR_BUFFER_BIT = 0x00004000;  // a mask for `clear`

// Needs a current OpenGL context.
GlFunctions load_gl_functions();

}  // namespace ember
