// Signatures of every key type the client reads, made with real keys at test time.

#include "trust/signature_check.h"

#include <gtest/gtest.h>

#include "test_signer.h"

namespace ember::trust {
namespace {

using test::KeyKind;
using test::TestKey;

// Builds the key as metadata would list it, from the keytype, scheme and keyval.public fields of
// the test key's public JSON.
PublicKey listed(const TestKey& key) {
  const auto json = key.public_json();
  return {json["keytype"], json["scheme"], json["keyval"]["public"]};
}

struct KindCase {
  const char* name;
  KeyKind kind;
};

// EcdsaLongName stands for an ECDSA key listed with the long curve name as its key type rather
// than "ecdsa".
const KindCase kKinds[] = {
    {"ed25519", KeyKind::Ed25519},
    {"ecdsa", KeyKind::Ecdsa},
    {"ecdsa-sha2-nistp256 as the key type", KeyKind::EcdsaLongName},
    {"rsa with rsassa-pss-sha256", KeyKind::RsaPss},
};

// Two fresh keys of the same kind let the test show that a signature checks only against the key
// that made it.
TEST(SignatureCheck, EachKeyTypeAcceptsItsOwnSignatureOnly) {
  for (const auto& c : kKinds) {
    SCOPED_TRACE(c.name);
    const TestKey key(c.kind);
    const TestKey other(c.kind);
    const std::string message = R"({"_type":"timestamp","version":1})";
    const std::string signature = key.sign_hex(message);
    EXPECT_TRUE(signature_valid(listed(key), message, signature));
    EXPECT_FALSE(signature_valid(listed(key), message + " ", signature)) << "another message";
    EXPECT_FALSE(signature_valid(listed(other), message, signature)) << "another key";
    std::string flipped = signature;
    // Changes one hex digit at the middle: a '0' becomes '1' and any other digit becomes '0', so
    // the character always differs and stays hex; for a 128-character signature that is index 64.
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == '0' ? '1' : '0';
    EXPECT_FALSE(signature_valid(listed(key), message, flipped)) << "a changed signature";
    EXPECT_FALSE(signature_valid(listed(key), message, "zz")) << "a signature that is not hex";
    EXPECT_FALSE(signature_valid(listed(key), message, "")) << "no signature";
  }
}

// Each signature is genuine for its key; only the listed type or scheme is changed, so every
// refusal comes from the key's listing, not from its bytes.
TEST(SignatureCheck, AKeyListedUnderAnotherTypeOrSchemeSignsNothing) {
  const TestKey ecdsa(KeyKind::Ecdsa);
  const TestKey ed25519(KeyKind::Ed25519);
  const std::string message = "signed bytes";
  struct Case {
    const char* name;
    const TestKey& key;
    std::string keytype;
    std::string scheme;
  };
  const Case cases[] = {
      {"ecdsa key called rsa", ecdsa, "rsa", "rsassa-pss-sha256"},
      {"ecdsa key with an unknown scheme", ecdsa, "ecdsa", "ecdsa-sha2-nistp384"},
      {"ed25519 key with an ecdsa scheme", ed25519, "ed25519", "ecdsa-sha2-nistp256"},
      {"unknown key type", ed25519, "x25519", "ed25519"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PublicKey key = listed(c.key);
    key.keytype = c.keytype;
    key.scheme = c.scheme;
    EXPECT_FALSE(signature_valid(key, message, c.key.sign_hex(message)));
  }
}

// The outsider is in the key map but not in the role, so its signature is by a known key that
// still does not count toward the threshold.
TEST(SignatureCheck, ThresholdCountsDistinctListedKeysAndRefusesRepeatedSignatures) {
  const TestKey a(KeyKind::Ed25519), b(KeyKind::Ed25519), outsider(KeyKind::Ed25519);
  const std::map<std::string, PublicKey> keys{
      {a.keyid(), listed(a)}, {b.keyid(), listed(b)}, {outsider.keyid(), listed(outsider)}};
  const RoleKeys two_of_two{{a.keyid(), b.keyid()}, 2};
  Metadata metadata;
  metadata.canonical_signed = "body";
  // Every signature is over canonical_signed, "body", the bytes a threshold check verifies.
  const auto signature_by = [&](const TestKey& key) {
    return Signature{key.keyid(), key.sign_hex(metadata.canonical_signed)};
  };
  struct Case {
    const char* name;
    std::vector<Signature> signatures;
    bool accepted;
    const char* sentence;
  };
  // The last case lists b's id with a's signature: it does not check under b's key, so only a
  // counts, 1 of the 2.
  const Case cases[] = {
      {"both keys", {signature_by(a), signature_by(b)}, true, ""},
      {"one key", {signature_by(a)}, false, "is signed by 1 of the 2 keys it needs."},
      {"one key and a key the role does not list",
       {signature_by(a), signature_by(outsider)},
       false,
       "is signed by 1 of the 2 keys it needs."},
      {"one key twice",
       {signature_by(a), signature_by(a)},
       false,
       "two signatures by the same key"},
      {"a listed id with another key's signature",
       {signature_by(a), Signature{b.keyid(), a.sign_hex("body")}},
       false,
       "1 of the 2"},
  };
  // One Metadata is reused; each case replaces its signatures, and "snapshot" is the role name the
  // refusal sentences are built around.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    metadata.signatures = c.signatures;
    const Outcome outcome = check_threshold(metadata, keys, two_of_two, "snapshot");
    EXPECT_EQ(outcome.ok(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(outcome.code(), ErrorCode::Damaged);
      EXPECT_NE(outcome.error().find(c.sentence), std::string::npos) << outcome.error();
    }
  }
}

}  // namespace
}  // namespace ember::trust
