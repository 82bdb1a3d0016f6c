#include "net/curl_global.h"

#include <curl/curl.h>

namespace ember {

void ensure_curl_ready() {
  // A function-local static is initialised exactly once even when threads race here.
  // The launcher never calls curl_global_cleanup: a thread still blocked past the
  // close's bound may use curl while the process exits.
  [[maybe_unused]] static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
}

}  // namespace ember
