#pragma once
// The handful of OpenGL calls the launcher makes itself (the logo texture and the
// clear), looked up through SDL once a context exists. Fetching them at run time keeps
// the executable free of a link-time libGL, so one binary serves GLX and EGL. The values
// they take (GL_TEXTURE_2D, ...) come from SDL's copy of OpenGL's header; the functions
// that header declares are never called, so nothing links against them.

#include <SDL_opengl.h>

namespace ember {

struct GlFunctions {
  using Enum = GLenum;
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

// Needs a current OpenGL context.
GlFunctions load_gl_functions();

}  // namespace ember
