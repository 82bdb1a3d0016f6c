#pragma once
// The parts of the window a test may put its own in place of: how a Play starts, where
// a sign-in is saved and how the remembered password is looked up. Creation builds the
// production ones; a test builds the app with its own, and the frame, the screen and
// the form read them from the app.

#include <functional>
#include <memory>
#include <string>

#include "play/play_job.h"
#include "store/settings.h"
#include "store/settings_saver.h"

namespace ember {

struct Services {
  // Starts the worker of one Play press and returns at once. A start that throws hands
  // the form back with a sentence.
  std::function<void(PlayJob)> start_play;
  // Takes the settings and the password after a sign-in. The window's close waits for
  // its keyring thread, which is not stopped: a password on its way in matters.
  std::shared_ptr<SettingsSaver> settings_saver;
  // The remembered password for the saved settings. It may wait for the keyring's
  // unlock prompt, so it runs on a thread of the window's.
  std::function<std::string(const Settings&)> remembered_password;
};

// The Play pipeline, the player's config folder with the desktop keyring (the saver
// every Play of this process shares) and the keyring's lookup.
Services production_services();

}  // namespace ember
