#pragma once
// How an error from the Secret Service calls is read: either no keyring is there at
// all (the password may then go into the settings file), or one is there and did not
// take it (then it must not go into the file).

#include <glib.h>

namespace ember {

// True only when no Secret Service can answer: the session bus cannot be reached or
// started, nobody owns org.freedesktop.secrets, or its service cannot be started. An
// answer that means "busy" or "timed out" comes from a keyring that is there (one that
// owns its name but is slow to reply times out locally), so it is no such case; nor is
// anything this rule does not know.
bool error_means_no_keyring(const GError* error);

}  // namespace ember
