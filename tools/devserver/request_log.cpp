/*
 * Builds one log line per answered request from the client address, method, target, status,
 * Content-Length ("-" when absent) and any Range header, then writes it to standard error under
 * one lock and flushes at once.
 */
#include "request_log.h"

#include <cstdio>
#include <mutex>

namespace ember::devserver {

std::string request_log_line(const httplib::Request& request, const httplib::Response& response) {
  std::string line = request.remote_addr + " \"" + request.method + " " + request.target + "\" " +
                     std::to_string(response.status);
  std::string length = response.get_header_value("Content-Length");
  line += " " + (length.empty() ? std::string("-") : length);
  if (request.has_header("Range")) line += " range=" + request.get_header_value("Range");
  return line;
}

void write_log_line(const std::string& line) {
  // One lock for every caller and thread, made on first use.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace ember::devserver
