#pragma once
// SHA-256 through OpenSSL's EVP interface (which uses the CPU's SHA extensions).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ember {

// A digest fed piece by piece, for bytes that pass by anyway (a download).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(const void* data, std::size_t size);
  // 64 lower-case hexadecimal characters; the object starts again afterwards.
  std::string finish_hex();
  // Forgets what was fed so far.
  void reset();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Asked between reads whether to give up on the file: a large one takes minutes.
using KeepGoing = std::function<bool()>;

// Reads the whole file through one 1 MiB buffer. The failure is the system's error
// (or FileError::NotRegularFile), or operation_canceled once `keep_going` (when given)
// says no; callers word it in their own sentence.
SystemResult<std::string> sha256_file(const std::filesystem::path& path,
                                      const KeepGoing& keep_going = {});

// The same with a digest and a buffer the caller keeps, for loops over many files;
// `buffer` must hold at least one byte.
SystemResult<std::string> sha256_file(const std::filesystem::path& path, Sha256& hash,
                                      std::span<unsigned char> buffer,
                                      const KeepGoing& keep_going = {});

// The size of the buffer sha256_file reads through.
inline constexpr std::size_t HASH_BUFFER = 1 << 20;

// Equal length, and equal characters with ASCII letters compared without case.
bool digest_matches(std::string_view computed, std::string_view listed);

}  // namespace ember
