/*
 * Looks up GLX entry points through SDL at run time and checks that the current context's screen
 * lists GLX_MESA_copy_sub_buffer. The display, drawable and copy functions are kept only when
 * every step succeeds. present then copies a box with its origin at the top left into the window.
 * Without the extension the object stays unavailable, and present does nothing.
 */
#include "ui/platform/sub_buffer_copy.h"

#include <SDL.h>

#include <string_view>

namespace ember {
namespace {

// The attribute glXQueryContext is asked for, which yields the screen number of the context.
constexpr int GLX_SCREEN = 0x800C;

template <class Function>
Function load(const char* name) {
  return reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
}

// The extension name as a whole word of the list.
bool lists(const char* extensions, std::string_view name) {
  if (extensions == nullptr) return false;
  const std::string_view all(extensions);
  // Every occurrence is tried in turn. A name that is only the prefix of a longer extension fails
  // the `ends` test, and the search resumes one position further on.
  for (std::size_t at = all.find(name); at != std::string_view::npos; at = all.find(name, at + 1)) {
    const bool starts = at == 0 || all[at - 1] == ' ';
    const bool ends = at + name.size() == all.size() || all[at + name.size()] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

SubBufferCopy SubBufferCopy::of_current_context(bool glx) {
  SubBufferCopy result;
  // Only a GLX context may be asked: through EGL these names could come back as
  // stubs that do nothing useful.
  if (!glx) return result;
  const auto current_display = load<GetDisplay>("glXGetCurrentDisplay");
  const auto current_drawable = load<GetDrawable>("glXGetCurrentDrawable");
  const auto current_context = load<void* (*)()>("glXGetCurrentContext");
  const auto query_context = load<int (*)(void*, void*, int, int*)>("glXQueryContext");
  const auto query_extensions = load<const char* (*)(void*, int)>("glXQueryExtensionsString");
  const auto copy = load<Copy>("glXCopySubBufferMESA");
  if (!current_display || !current_drawable || !current_context || !query_context ||
      !query_extensions || !copy)
    return result;
  void* display = current_display();
  void* context = current_context();
  if (display == nullptr || context == nullptr) return result;
  int screen = 0;
  // If the query leaves it untouched, screen 0 is asked for its extensions.
  query_context(display, context, GLX_SCREEN, &screen);
  if (!lists(query_extensions(display, screen), "GLX_MESA_copy_sub_buffer")) return result;
  // Only what present calls is kept; the other functions served the check alone.
  result.current_display_ = current_display;
  result.current_drawable_ = current_drawable;
  result.copy_ = copy;
  return result;
}

// Display and drawable are fetched at each call. For example, height 600 with a box from top 100
// to bottom 150 gives GLX y = 600 - 150 = 450 and a height of 50.
void SubBufferCopy::present(PixelBox box, int height) const {
  if (copy_ == nullptr || box.empty()) return;
  // GLX counts rows from the bottom.
  copy_(current_display_(), current_drawable_(), box.left, height - box.bottom,
        box.right - box.left, box.bottom - box.top);
}

}  // namespace ember
