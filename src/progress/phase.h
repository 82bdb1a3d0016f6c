#pragma once
// What the launcher is doing, as the screen shows it, and what it knows about the
// server. Both live in SharedState and are copied whole into each frame's snapshot.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ember {

struct Phase {
  struct Busy {
    std::string text;
    // How much of a long step is done, for the steps that know (the runtime's unpack).
    std::optional<unsigned> percent = std::nullopt;
  };
  struct Checking {
    std::string file;
    std::uint64_t index = 0;
    std::uint64_t count = 0;
  };
  // A failed attempt at a file that will be tried again, and why it failed.
  struct Retry {
    int count = 0;  // failed attempts so far
    std::string cause;
    bool operator==(const Retry&) const = default;
  };
  struct Downloading {
    std::string file;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    double bytes_per_second = 0.0;
    std::optional<Retry> retry = std::nullopt;  // the file's last attempt failed
    bool patch = false;                         // the file is rebuilt from the player's old copy
  };
  struct Started {};
  struct Failed {
    std::string text;
  };

  using Value = std::variant<Busy, Checking, Downloading, Started, Failed>;

  template <class Alternative>
  Phase(Alternative alternative) : value(std::move(alternative)) {}

  template <class Alternative>
  bool is() const {
    return std::holds_alternative<Alternative>(value);
  }
  template <class Alternative>
  const Alternative* get_if() const {
    return std::get_if<Alternative>(&value);
  }

  // Every phase but Failed hides the form and shows the busy view.
  bool busy() const { return !is<Failed>(); }

  Value value;
};

bool operator==(const Phase::Busy& a, const Phase::Busy& b);
bool operator==(const Phase::Checking& a, const Phase::Checking& b);
bool operator==(const Phase::Downloading& a, const Phase::Downloading& b);
bool operator==(const Phase::Started& a, const Phase::Started& b);
bool operator==(const Phase::Failed& a, const Phase::Failed& b);
bool operator==(const Phase& a, const Phase& b);

// A step of Play begins. Never shown: the screen words the phases, while the
// launcher's log marks each step with its own duration.
struct StepBegun {
  std::string name;
  std::optional<std::uint64_t> listed = std::nullopt;  // the entries a verification looks at
  bool operator==(const StepBegun&) const = default;
};

struct ServerInfo {
  bool registration_open = false;
  bool operator==(const ServerInfo&) const = default;
};

struct ServerState {
  struct Checking {
    bool operator==(const Checking&) const = default;
  };
  struct Offline {
    bool operator==(const Offline&) const = default;
  };
  struct Online {
    ServerInfo info;
    bool operator==(const Online&) const = default;
  };

  using Value = std::variant<Checking, Offline, Online>;

  template <class Alternative>
  ServerState(Alternative alternative) : value(std::move(alternative)) {}
  ServerState() : value(Checking{}) {}

  template <class Alternative>
  bool is() const {
    return std::holds_alternative<Alternative>(value);
  }
  const ServerInfo* info() const {
    const auto* online = std::get_if<Online>(&value);
    return online ? &online->info : nullptr;
  }
  bool operator==(const ServerState&) const = default;

  Value value;
};

}  // namespace ember
