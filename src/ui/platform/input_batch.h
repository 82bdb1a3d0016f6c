#pragma once
// Which input events may share one frame. The toolkit reads key and button state once
// per frame, so a press and its release handled together would never be seen as a
// press (a quick Enter, Backspace, or a click after another click). It also applies a
// frame's typed text before the frame's key presses, so a letter typed while Backspace
// or an arrow key is still down would land before the key took effect. A batch
// therefore ends before a release whose press it holds and before any press that
// follows another press or a release; the event that ended it starts the next batch.

union SDL_Event;

namespace ember {

class InputBatch {
 public:
  // True when `event` belongs to the next frame; otherwise it is counted in this one.
  bool starts_next_frame(const SDL_Event& event);
  // A frame was painted: the next batch starts empty.
  void frame_done() { pressed_ = released_ = false; }

 private:
  bool pressed_ = false;
  bool released_ = false;
};

}  // namespace ember
