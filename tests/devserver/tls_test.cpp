// HTTPS from certificate and key files, checked by a client that trusts only the
// test authority that issued them.

#include <gtest/gtest.h>
#include <httplib.h>

#include "certificates.h"
#include "running_devserver.h"
#include "temp_dir.h"

namespace ember::test {
namespace {

TEST(DevserverTls, ServesHttpsWithTheGivenCertificate) {
  TempDir dir;
  CertificateAuthority authority("Devserver Test Authority");
  auto credentials = authority.issue_server();
  write_file(dir / "cert.pem", credentials.certificate_pem);
  write_file(dir / "key.pem", credentials.private_key_pem);
  write_file(dir / "ca.pem", authority.certificate_pem());

  RunningDevserver server(dir / "server.log",
                          {"--data", (dir / "data").string(), "--cert", (dir / "cert.pem").string(),
                           "--key", (dir / "key.pem").string()});
  ASSERT_TRUE(server.started()) << server.log();
  ASSERT_EQ(server.url().rfind("https://127.0.0.1:", 0), 0u) << server.url();

  httplib::SSLClient trusting("127.0.0.1", server.port());
  trusting.set_ca_cert_path((dir / "ca.pem").c_str());
  trusting.enable_server_certificate_verification(true);
  auto status = trusting.Get("/api/status");
  ASSERT_TRUE(status) << httplib::to_string(status.error());
  EXPECT_EQ(status->status, 200);

  // A client with another authority refuses the connection.
  CertificateAuthority stranger("Somebody Else");
  write_file(dir / "other.pem", stranger.certificate_pem());
  httplib::SSLClient doubting("127.0.0.1", server.port());
  doubting.set_ca_cert_path((dir / "other.pem").c_str());
  doubting.enable_server_certificate_verification(true);
  EXPECT_FALSE(doubting.Get("/api/status"));

  // Plain HTTP on the TLS port gets no answer a client could take for the server's.
  httplib::Client plain("127.0.0.1", server.port());
  auto mixed = plain.Get("/api/status");
  EXPECT_TRUE(!mixed || mixed->status != 200);
}

TEST(DevserverTls, UnreadableCertificateStopsTheStart) {
  TempDir dir;
  write_file(dir / "cert.pem", "not a certificate");
  write_file(dir / "key.pem", "not a key");
  RunningDevserver server(dir / "server.log",
                          {"--data", (dir / "data").string(), "--cert", (dir / "cert.pem").string(),
                           "--key", (dir / "key.pem").string()});
  EXPECT_FALSE(server.started());
  EXPECT_EQ(server.wait(), 1);
  EXPECT_NE(server.log().find("cannot load the certificate"), std::string::npos) << server.log();
}

}  // namespace
}  // namespace ember::test
