#pragma once
// A write that goes on until every byte is written: write(2) may take only part of a
// buffer, and a signal may interrupt it before it took any.

#include <string_view>
#include <system_error>

namespace ember {

// Empty when every byte went through, else the error of the write that failed.
std::error_code write_all(int fd, std::string_view bytes);

}  // namespace ember
