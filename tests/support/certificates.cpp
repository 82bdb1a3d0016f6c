/*
 * Builds a throwaway certificate authority and the server credentials it signs, all in memory with
 * OpenSSL. The constructor makes a P-256 key and a certificate whose issuer is its own subject,
 * adds authority extensions and signs it with that key, which stays in Keys. issue_server makes a
 * fresh key and certificate, names the authority as issuer, adds server extensions and signs with
 * the authority's key. Checked OpenSSL calls that fail throw through check, while the unique_ptr
 * deleters free keys, certificates, BIOs and extensions on every path. Results leave as PEM text.
 */
#include "certificates.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace ember::test {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ExtFree {
  void operator()(X509_EXTENSION* ext) const { X509_EXTENSION_free(ext); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// Turns a failed OpenSSL step into a runtime_error naming it, so a test stops at the first broken
// step instead of carrying a null pointer on.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL: ") + what);
}

Pkey make_p256_key() {
  Pkey key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

// The issuer goes into the context because "keyid:always" reads the issuer's subject key
// identifier; the local extension is freed once added.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, ExtFree> ext(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  check(ext != nullptr, "X509V3_EXT_conf_nid");
  check(X509_add_ext(cert, ext.get(), -1) == 1, "X509_add_ext");
}

// One counter for the whole process, atomic so threads issuing at once get distinct serials; the
// first certificate gets 1001.
long next_serial() {
  static std::atomic<long> serial{1000};
  return ++serial;
}

// Sets version, serial, validity, subject CN and public key only; issuer name, extensions and
// signature are left to the caller.
Cert make_certificate(const std::string& common_name, EVP_PKEY* subject_key) {
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  // The version field counts from zero, so 2 means X.509 v3, the version that can carry
  // extensions.
  check(X509_set_version(cert.get(), 2) == 1, "X509_set_version");
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), next_serial());
  // Valid from an hour ago, so clocks a little apart do not matter.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // 7 * 24 * 3600 = 604800 seconds, so the certificate lasts a week from now.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  check(X509_set_pubkey(cert.get(), subject_key) == 1, "X509_set_pubkey");
  return cert;
}

// BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into the string
// before the BIO is freed.
std::string to_pem(X509* cert) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM_write_bio_X509");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// The null cipher and password write the private key unencrypted.
std::string to_pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

struct CertificateAuthority::Keys {
  Pkey key;
  Cert cert;
};

CertificateAuthority::CertificateAuthority(const std::string& common_name)
    : keys_(std::make_unique<Keys>()) {
  keys_->key = make_p256_key();
  keys_->cert = make_certificate(common_name, keys_->key.get());
  X509* cert = keys_->cert.get();
  // Issuer equal to subject makes the certificate self-signed.
  check(X509_set_issuer_name(cert, X509_get_subject_name(cert)) == 1, "X509_set_issuer_name");
  add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The subject key identifier must come before the authority key identifier: with keyid:always
  // the issuer is this certificate itself, and without an identifier to copy check would throw.
  add_extension(cert, cert, NID_subject_key_identifier, "hash");
  add_extension(cert, cert, NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert, keys_->key.get(), EVP_sha256()) > 0, "X509_sign");
  certificate_pem_ = to_pem(cert);
}

CertificateAuthority::~CertificateAuthority() = default;

ServerCredentials CertificateAuthority::issue_server(
    const std::vector<std::string>& dns_names, const std::vector<std::string>& ip_addresses) const {
  Pkey key = make_p256_key();
  // The CN is the first DNS name, else the first IP; with both lists empty, at(0) throws
  // out_of_range.
  const std::string common_name = dns_names.empty() ? ip_addresses.at(0) : dns_names.front();
  Cert cert = make_certificate(common_name, key.get());
  X509* issuer = keys_->cert.get();
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer)) == 1,
        "X509_set_issuer_name");
  std::string alt_names;
  for (const auto& dns : dns_names) alt_names += (alt_names.empty() ? "" : ",") + ("DNS:" + dns);
  for (const auto& ip : ip_addresses) alt_names += (alt_names.empty() ? "" : ",") + ("IP:" + ip);
  add_extension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
  add_extension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), issuer, NID_subject_alt_name, alt_names.c_str());
  add_extension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
  // Signing with the authority's key makes the certificate chain to certificate_pem().
  check(X509_sign(cert.get(), keys_->key.get(), EVP_sha256()) > 0, "X509_sign");
  return ServerCredentials{to_pem(cert.get()), to_pem(key.get())};
}

}  // namespace ember::test
