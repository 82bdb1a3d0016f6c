/*
 * Fills a GlFunctions through SDL's loader, one pointer per OpenGL name, and checks that every one
 * was found; loading needs a current context.
 */
#include "ui/platform/gl_functions.h"

#include <SDL.h>

namespace ember {
namespace {

template <class Function>
void load(Function& slot, const char* name) {
  // Cast to the slot's own pointer type; a name SDL cannot find leaves null.
  slot = reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
}

}  // namespace

// True only when all twelve pointers are non-null.
bool GlFunctions::complete() const {
  return gen_textures && delete_textures && bind_texture && tex_parameter_i && pixel_store_i &&
         tex_image_2d && viewport && clear_color && clear && scissor && enable && disable;
}

GlFunctions load_gl_functions() {
  GlFunctions gl;
  load(gl.gen_textures, "glGenTextures");
  load(gl.delete_textures, "glDeleteTextures");
  load(gl.bind_texture, "glBindTexture");
  load(gl.tex_parameter_i, "glTexParameteri");
  load(gl.pixel_store_i, "glPixelStorei");
  load(gl.tex_image_2d, "glTexImage2D");
  load(gl.viewport, "glViewport");
  load(gl.clear_color, "glClearColor");
  load(gl.clear, "glClear");
  load(gl.scissor, "glScissor");
  load(gl.enable, "glEnable");
  load(gl.disable, "glDisable");
  return gl;
}

}  // namespace ember
