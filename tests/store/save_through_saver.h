#pragma once
// Settings saved in the tests the one way the launcher saves them: through a
// SettingsSaver, then waiting until its keyring thread has answered, so the file and
// the keyring hold what the save leaves behind.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "store/keyring.h"
#include "store/settings_saver.h"

namespace ember::test {

inline void save_through_saver(const std::filesystem::path& config_directory,
                               std::string_view username, std::string_view password, bool remember,
                               std::string_view language, Keyring& keyring) {
  // The caller owns the keyring; the saver is idle before this returns.
  SettingsSaver saver(config_directory, std::shared_ptr<Keyring>(&keyring, [](Keyring*) {}));
  saver.save(username, password, remember, language);
  // A bound only so that a keyring that never answers cannot hang the run.
  ASSERT_TRUE(saver.wait_until_idle(std::chrono::minutes(2))) << "the keyring never answered";
}

}  // namespace ember::test
