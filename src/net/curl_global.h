#pragma once
// curl wants its global set-up done once, before any handle exists, and not raced.

namespace ember {

void ensure_curl_ready();

}  // namespace ember
