#pragma once
// One line per answered request on standard error, written whole so lines from the
// server's worker threads never interleave.

#include <string>

#include <httplib.h>

namespace ember::devserver {

std::string request_log_line(const httplib::Request& request, const httplib::Response& response);

void write_log_line(const std::string& line);

}  // namespace ember::devserver
