// The record map itself; reading and writing its file live in launcher_state.cpp.

#include "files/state/launcher_state_map.h"

#include <stdexcept>

namespace ember {

LauncherState::LauncherState(
    std::initializer_list<std::pair<std::string_view, KnownFile>> records) {
  for (const auto& [name, known] : records) insert_or_assign(name, known);
}

const KnownFileView* LauncherState::find(std::string_view name) const {
  const auto found = index_.find(name);
  return found == index_.end() ? nullptr : &found->second->known;
}

const KnownFileView* LauncherState::find(std::string_view name, std::size_t& expected) const {
  if (expected < records_.size() && records_[expected].name == name)
    return &records_[expected++].known;
  const auto found = index_.find(name);
  if (found == index_.end()) return nullptr;
  expected = found->second->position + 1;
  return &found->second->known;
}

KnownFile LauncherState::at(std::string_view name) const {
  const KnownFileView* known = find(name);
  if (known == nullptr) throw std::out_of_range("no record for " + std::string(name));
  return KnownFile{known->size, known->modified, std::string(known->sha256)};
}

const KnownFileView& LauncherState::insert_or_assign(std::string_view name,
                                                     const KnownFile& known) {
  // A replaced digest's old text stays owned until the map goes: a run replaces at
  // most one digest per listed file, and the old view may still be in a caller's hands.
  const KnownFileView view{known.size, known.modified, own(known.sha256)};
  if (const auto found = index_.find(name); found != index_.end()) {
    found->second->source = {};  // the bytes read no longer say what it holds
    return found->second->known = view;
  }
  return put(own(name), view);
}

const KnownFileView& LauncherState::put(std::string_view name, const KnownFileView& known,
                                        std::string_view source) {
  const auto [found, added] = index_.try_emplace(name, nullptr);
  if (!added) {  // a later duplicate wins
    found->second->source = source;
    return found->second->known = known;
  }
  try {
    found->second = &records_.emplace_back(Record{name, known, records_.size(), source});
  } catch (...) {
    index_.erase(found);  // no index entry without its record
    throw;
  }
  return found->second->known;
}

std::string_view LauncherState::own(std::string_view text) { return owned_.emplace_back(text); }

bool operator==(const LauncherState& a, const LauncherState& b) {
  if (a.size() != b.size()) return false;
  for (const auto& record : a.records_) {
    const KnownFileView* other = b.find(record.name);
    if (other == nullptr || other->size != record.known.size ||
        other->modified != record.known.modified || other->sha256 != record.known.sha256) {
      return false;
    }
  }
  return true;
}

}  // namespace ember
