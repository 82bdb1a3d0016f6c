#include "files/verify/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <openssl/evp.h>

#include "base/ascii_case.h"
#include "base/file_error.h"
#include "base/hex.h"
#include "base/system_error_text.h"
#include "base/unique_fd.h"

namespace ember {

namespace {

// Fetched once: handing EVP_sha256() to every init makes OpenSSL 3 look the
// algorithm up again each time, which shows when thousands of small files are hashed.
const EVP_MD* sha256_algorithm() {
  static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
  Context() : md(EVP_MD_CTX_new()) { EVP_DigestInit_ex(md, sha256_algorithm(), nullptr); }
  ~Context() { EVP_MD_CTX_free(md); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
  EVP_DigestUpdate(context_->md, data, size);
}

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest, &length);
  reset();
  return to_hex(std::span<const unsigned char>(digest, length));
}

void Sha256::reset() { EVP_DigestInit_ex(context_->md, sha256_algorithm(), nullptr); }

SystemResult<std::string> sha256_file(const std::filesystem::path& path,
                                      const KeepGoing& keep_going) {
  // Not zero-filled: with many small files, clearing 1 MiB per file would cost more
  // than hashing them.
  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(HASH_BUFFER);
  Sha256 hash;
  return sha256_file(path, hash, std::span<unsigned char>(buffer.get(), HASH_BUFFER), keep_going);
}

SystemResult<std::string> sha256_file(const std::filesystem::path& path, Sha256& hash,
                                      std::span<unsigned char> buffer,
                                      const KeepGoing& keep_going) {
  // O_NONBLOCK: a FIFO put there after the size check must not wait for a writer; the
  // type check below then refuses it. Reads from a regular file ignore the flag.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.valid()) return last_system_error();
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return last_system_error();
  // A folder keeps the system's own sentence, from the first read.
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return make_error_code(FileError::NotRegularFile);
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  hash.reset();
  for (;;) {
    if (keep_going && !keep_going()) return std::make_error_code(std::errc::operation_canceled);
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_system_error();
    }
    if (got == 0) break;
    hash.update(buffer.data(), static_cast<std::size_t>(got));
  }
  return hash.finish_hex();
}

bool digest_matches(std::string_view computed, std::string_view listed) {
  return equals_ignoring_ascii_case(computed, listed);
}

}  // namespace ember
