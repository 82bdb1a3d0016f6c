#include "net/trust_anchors.h"

#include <arpa/inet.h>

#include <cstddef>
#include <span>

namespace ember {

// Built in from this folder's private_authority.pem and the system's public roots (see
// CMakeLists.txt).
std::span<const unsigned char> private_authority_pem();
std::span<const unsigned char> public_roots_pem();

namespace {

constexpr std::string_view HTTPS = "https://";

// inet_pton reads IPv4 only in the strict dotted-decimal form (four parts, none over
// 255, none with a leading zero, which other readers take for octal) and IPv6 in its
// standard forms.
bool is_address(int family, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;  // the copy would end there
  const std::string copy(text);
  in6_addr address{};  // room for either family
  return inet_pton(family, copy.c_str(), &address) == 1;
}

std::string_view as_text(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool uses_private_authority(std::string_view base_url) {
  if (!base_url.starts_with(HTTPS)) return false;
  std::string_view rest = base_url;
  while (rest.starts_with(HTTPS)) rest.remove_prefix(HTTPS.size());
  // An IPv6 host is written in brackets, because its own colons would otherwise be
  // read as the start of the port.
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return false;
    return is_address(AF_INET6, rest.substr(1, close - 1));
  }
  const auto end = rest.find_first_of("/:");
  return is_address(AF_INET, rest.substr(0, end));
}

std::string certificate_blocks(std::string_view pem) {
  constexpr std::string_view BEGIN_LINE = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view END_LINE = "-----END CERTIFICATE-----";
  std::string blocks;
  std::size_t at = 0;
  while ((at = pem.find(BEGIN_LINE, at)) != std::string_view::npos) {
    const auto stop = pem.find(END_LINE, at + BEGIN_LINE.size());
    if (stop == std::string_view::npos) break;
    blocks.append(pem.substr(at, stop + END_LINE.size() - at));
    blocks.push_back('\n');
    at = stop + END_LINE.size();
  }
  return blocks;
}

std::string trust_anchor_pem(std::string_view base_url, const ClientOptions& options) {
  const bool by_address = uses_private_authority(base_url);
  if (options.anchors)
    return certificate_blocks(by_address ? options.anchors->private_authority_pem
                                         : options.anchors->public_roots_pem);
  return certificate_blocks(by_address ? built_in_private_authority() : built_in_public_roots());
}

std::string_view built_in_private_authority() { return as_text(private_authority_pem()); }

std::string_view built_in_public_roots() { return as_text(public_roots_pem()); }

}  // namespace ember
