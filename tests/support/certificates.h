#pragma once
// Certificates made at test time with OpenSSL: an authority (P-256, self-signed) and
// server certificates it signs for 127.0.0.1 and localhost. Nothing touches the disk;
// everything is PEM text.

#include <memory>
#include <string>
#include <vector>

namespace ember::test {

struct ServerCredentials {
  std::string certificate_pem;
  std::string private_key_pem;
};

class CertificateAuthority {
 public:
  explicit CertificateAuthority(const std::string& common_name);
  ~CertificateAuthority();
  CertificateAuthority(const CertificateAuthority&) = delete;
  CertificateAuthority& operator=(const CertificateAuthority&) = delete;

  // The authority's own certificate, to hand to a client as its trust anchor.
  const std::string& certificate_pem() const { return certificate_pem_; }

  // A server certificate valid for the given DNS names and IP addresses.
  ServerCredentials issue_server(const std::vector<std::string>& dns_names = {"localhost"},
                                 const std::vector<std::string>& ip_addresses = {
                                     "127.0.0.1"}) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string certificate_pem_;
};

}  // namespace ember::test
