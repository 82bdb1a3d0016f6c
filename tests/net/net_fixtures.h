#pragma once
// Two authorities made for each test: one stands in for the launcher's own, the other
// for a publicly trusted root. Clients get them through the trust-anchor seam.

#include <chrono>

#include "certificates.h"
#include "net/api_client.h"

namespace ember::test {

struct TestAuthorities {
  CertificateAuthority own{"Test Own Authority"};
  CertificateAuthority public_root{"Test Public Root"};

  ClientOptions options(std::chrono::milliseconds head_timeout = std::chrono::milliseconds{
                            30'000}) const {
    ClientOptions result;
    result.anchors = TrustAnchors{own.certificate_pem(), public_root.certificate_pem()};
    result.head_timeout = head_timeout;
    return result;
  }
};

inline constexpr const char* NO_ANSWER_END =
    "). Check your internet connection, or the server may be offline.";

}  // namespace ember::test
