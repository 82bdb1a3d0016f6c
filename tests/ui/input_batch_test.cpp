#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "ui/platform/input_batch.h"

namespace ember {
namespace {

SDL_Event of(Uint32 type) {
  SDL_Event event{};
  event.type = type;
  return event;
}

// Splits a burst of events, as they would arrive together, into frames.
std::vector<int> frame_sizes(const std::vector<Uint32>& types) {
  InputBatch batch;
  std::vector<int> sizes{0};
  for (std::size_t i = 0; i < types.size();) {
    if (batch.starts_next_frame(of(types[i]))) {
      batch.frame_done();
      sizes.push_back(0);
      continue;  // the held event opens the next frame
    }
    ++sizes.back();
    ++i;
  }
  return sizes;
}

TEST(InputBatch, APressAndItsReleaseNeverShareAFrame) {
  struct Case {
    const char* what;
    std::vector<Uint32> events;
    std::vector<int> frames;
  };
  const Case cases[] = {
      {"a quick Enter", {SDL_KEYDOWN, SDL_TEXTINPUT, SDL_KEYUP}, {2, 1}},
      {"a click", {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}, {2, 1}},
      {"two clicks",
       {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN,
        SDL_MOUSEBUTTONUP},
       {1, 2, 1, 1}},
      {"ctrl+a", {SDL_KEYDOWN, SDL_KEYDOWN, SDL_KEYUP, SDL_KEYUP}, {1, 1, 2}},
      // The toolkit applies a frame's typed text before its key presses, so a letter
      // typed while Backspace is still down would be inserted and then erased.
      {"backspace, then a letter before it is released",
       {SDL_KEYDOWN, SDL_KEYDOWN, SDL_TEXTINPUT, SDL_KEYUP, SDL_KEYUP},
       {1, 2, 2}},
      {"motion and text only", {SDL_MOUSEMOTION, SDL_TEXTINPUT, SDL_MOUSEMOTION}, {3}},
  };
  for (const Case& c : cases) EXPECT_EQ(frame_sizes(c.events), c.frames) << c.what;
}

}  // namespace
}  // namespace ember
