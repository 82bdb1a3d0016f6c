#pragma once
// A reporter that keeps every phase it is given and every step begun, in order, for
// assertions, with a control of its own for the tests that stop the work.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "progress/shared_state.h"

namespace ember::test {

struct RecordingReporter {
  std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
  std::shared_ptr<std::vector<Phase>> phases = std::make_shared<std::vector<Phase>>();
  std::shared_ptr<PlayControl> control = std::make_shared<PlayControl>();

  // Reports arrive on the calling thread only, so the list needs no lock.
  Reporter reporter() const {
    return Reporter{state, [state = state, phases = phases] { phases->push_back(*state->phase()); },
                    control};
  }

  template <class Alternative>
  std::vector<Alternative> all() const {
    std::vector<Alternative> found;
    for (const Phase& phase : *phases)
      if (const auto* value = phase.get_if<Alternative>()) found.push_back(*value);
    return found;
  }
};

// A busy phase as the screen words it: a percentage follows its sentence.
inline std::string worded(const Phase::Busy& busy) {
  if (!busy.percent) return busy.text;
  return busy.text + " " + std::to_string(*busy.percent) + "%";
}

// A reporter that hands every busy sentence it is given, worded, to `heard` (other
// phases pass unheard), with `control` for the tests that stop the work.
inline Reporter busy_listener(std::function<void(const std::string&)> heard,
                              std::shared_ptr<PlayControl> control = nullptr) {
  auto state = std::make_shared<SharedState>();
  return Reporter{state,
                  [state, heard = std::move(heard)] {
                    const auto phase = state->phase();
                    if (const auto* busy = phase ? phase->get_if<Phase::Busy>() : nullptr)
                      heard(worded(*busy));
                  },
                  std::move(control)};
}

}  // namespace ember::test
