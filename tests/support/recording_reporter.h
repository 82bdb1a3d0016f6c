#pragma once
// A reporter that keeps every phase it is given, in order, for assertions.

#include <memory>
#include <vector>

#include "progress/shared_state.h"

namespace ember::test {

struct RecordingReporter {
  std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
  std::shared_ptr<std::vector<Phase>> phases = std::make_shared<std::vector<Phase>>();

  // Reports arrive on the calling thread only, so the list needs no lock.
  Reporter reporter() const {
    return Reporter{state,
                    [state = state, phases = phases] { phases->push_back(*state->phase()); }};
  }

  template <class Alternative>
  std::vector<Alternative> all() const {
    std::vector<Alternative> found;
    for (const Phase& phase : *phases)
      if (const auto* value = phase.get_if<Alternative>()) found.push_back(*value);
    return found;
  }
};

}  // namespace ember::test
