#include "base/detached_thread.h"

#include <exception>
#include <thread>
#include <utility>

namespace ember {

bool start_detached_thread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::exception&) {
    return false;  // std::system_error without a thread, std::bad_alloc without memory
  }
}

}  // namespace ember
