#pragma once
// A small signed repository served by a real HTTP server on loopback: the top-level
// roles and any delegated ones as JSON a test may change before publishing, signed
// with keys made at test time. What the client asked for is recorded in order.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "loopback_server.h"
#include "test_signer.h"

namespace ember::test {

class SignedRepository {
 public:
  SignedRepository();

  // The signed parts, as the next publish() will sign them.
  nlohmann::json root, timestamp, snapshot, targets;
  std::map<std::string, nlohmann::json> delegated;  // by role name
  // Who signs each role; a test may swap in other keys to publish a bad signature.
  std::map<std::string, std::vector<const TestKey*>> signers;
  std::map<std::string, TestKey> keys;  // by a name the test picks: "root", "a", ...

  TestKey& add_key(const std::string& name, KeyKind kind = KeyKind::Ed25519);
  // Lists `key` for a top-level role in the root.
  void trust_key(const std::string& role, const std::string& key);
  // Adds a delegation from `delegator` ("targets" or a delegated role) to `role`, with
  // a new key of its own, for the path patterns given.
  void delegate(const std::string& delegator, const std::string& role,
                std::vector<std::string> paths, bool terminating = false);
  // A target file in `role`, served at targets/NAME (and under its hash).
  void add_target(const std::string& role, const std::string& name, const std::string& content);

  // Signs and serves the roles named, in order, bumping nothing: a test sets versions.
  // Snapshot and timestamp meta are filled in from what was published before them.
  void publish(const std::vector<std::string>& roles);
  // Everything, as version 1 of each role.
  void publish_all();
  // The bytes served for a metadata file name ("timestamp.json", "2.root.json").
  std::string served(const std::string& file) const;
  void serve(const std::string& file, std::string bytes);
  void forget(const std::string& file);

  std::string metadata_url() const { return server_.url() + "/metadata/"; }
  std::string targets_url() const { return server_.url() + "/targets/"; }
  std::vector<std::string> requests() const;
  void clear_requests();

 private:
  nlohmann::json& body(const std::string& role);
  std::string sign_role(const std::string& role);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;  // URL path below the host -> bytes
  std::vector<std::string> requests_;
  std::map<std::string, std::string> published_;  // role -> last signed bytes
  LoopbackServer server_;
};

}  // namespace ember::test
