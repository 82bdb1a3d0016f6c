/*
 * Builds a small signed repository in memory and serves it from a loopback HTTP server. The
 * constructor makes one key per top-level role, lists it in the root and makes it that role's only
 * signer, and then starts serving. Tests edit the role bodies, add delegations and targets, and
 * call publish(). publish() signs each named body with its signers and stores the bytes in files_
 * under the paths a client asks for. The server thread reads files_ and appends to requests_ under
 * mutex_, so every accessor of those two takes the same lock.
 */
#include "signed_repository.h"

#include <openssl/evp.h>

#include "base/hex.h"

namespace ember::test {
namespace {

// Hex of the SHA-256 of the bytes; add_target uses it both as the listed hash and as the prefix of
// the hashed file name.
std::string sha256_hex(const std::string& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &size, EVP_sha256(), nullptr);
  return to_hex(std::span<const unsigned char>(out, size));
}

// Every role body starts at version 1 with an expiry `days` from now, so a fresh repository is
// current; tests raise versions themselves.
nlohmann::json role_body(const char* type, int days) {
  return {{"_type", type},
          {"spec_version", "1.0.31"},
          {"version", 1},
          {"expires", expiry_in_days(days)}};
}

}  // namespace

SignedRepository::SignedRepository() {
  root = role_body("root", 365);
  root["consistent_snapshot"] = false;
  root["keys"] = nlohmann::json::object();
  root["roles"] = nlohmann::json::object();
  timestamp = role_body("timestamp", 1);
  timestamp["meta"] = {{"snapshot.json", {{"version", 1}}}};
  snapshot = role_body("snapshot", 7);
  snapshot["meta"] = nlohmann::json::object();
  targets = role_body("targets", 30);
  targets["targets"] = nlohmann::json::object();
  for (const char* role : {"root", "timestamp", "snapshot", "targets"}) {
    root["roles"][role] = {{"keyids", nlohmann::json::array()}, {"threshold", 1}};
    add_key(role);
    trust_key(role, role);
    // These pointers into keys stay valid as more keys are added, because std::map never moves its
    // nodes on insertion.
    signers[role] = {&keys.at(role)};
  }
  // Every GET path is recorded before the lookup, so requests() lists misses as well as hits, in
  // the order the server handled them.
  server_.http().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request.path);
    const auto found = files_.find(request.path);
    if (found == files_.end()) {
      response.status = 404;
      return;
    }
    response.set_content(found->second, "application/octet-stream");
  });
  server_.start();
}

TestKey& SignedRepository::add_key(const std::string& name, KeyKind kind) {
  // insert_or_assign move-assigns into an existing entry of the same name, so any signers pointing
  // at that name then sign with the new key.
  return keys.insert_or_assign(name, TestKey(kind)).first->second;
}

void SignedRepository::trust_key(const std::string& role, const std::string& key) {
  const TestKey& listed = keys.at(key);
  root["keys"][listed.keyid()] = listed.public_json();
  root["roles"][role]["keyids"].push_back(listed.keyid());
}

nlohmann::json& SignedRepository::body(const std::string& role) {
  if (role == "root") return root;
  if (role == "timestamp") return timestamp;
  if (role == "snapshot") return snapshot;
  if (role == "targets") return targets;
  // Any other name must be a role already added by delegate(); otherwise at() throws
  // std::out_of_range.
  return delegated.at(role);
}

void SignedRepository::delegate(const std::string& delegator, const std::string& role,
                                std::vector<std::string> paths, bool terminating) {
  // The key is named "delegator>role", e.g. "targets>team", which is how tests find it in keys.
  const TestKey& key = add_key(delegator + ">" + role);
  nlohmann::json& from = body(delegator);
  if (!from.contains("delegations")) {
    from["delegations"] = {{"keys", nlohmann::json::object()}, {"roles", nlohmann::json::array()}};
  }
  from["delegations"]["keys"][key.keyid()] = key.public_json();
  from["delegations"]["roles"].push_back({{"name", role},
                                          {"keyids", {key.keyid()}},
                                          {"threshold", 1},
                                          {"terminating", terminating},
                                          {"paths", paths}});
  // A second delegation to the same role keeps that role's body and earlier signers and appends
  // its own key, so by default the role is signed by every delegator's key.
  if (!delegated.contains(role)) {
    delegated[role] = role_body("targets", 30);
    delegated[role]["targets"] = nlohmann::json::object();
    signers[role] = {};
  }
  signers[role].push_back(&key);
}

void SignedRepository::add_target(const std::string& role, const std::string& name,
                                  const std::string& content) {
  const std::string digest = sha256_hex(content);
  body(role)["targets"][name] = {{"length", content.size()}, {"hashes", {{"sha256", digest}}}};
  serve("/targets/" + name, content);
  // For "dir/file.bin" with digest D, the content is served at /targets/dir/file.bin and
  // /targets/dir/D.file.bin; a name without a slash gets the prefix at position 0.
  const std::size_t slash = name.rfind('/');
  const std::size_t at = slash == std::string::npos ? 0 : slash + 1;
  std::string hashed = name;
  hashed.insert(at, digest + ".");
  serve("/targets/" + hashed, content);
}

std::string SignedRepository::sign_role(const std::string& role) {
  return signed_document(body(role), signers.at(role));
}

void SignedRepository::publish(const std::vector<std::string>& roles) {
  for (const auto& role : roles) {
    nlohmann::json& signed_body = body(role);
    // The version is read before the meta is filled in and names the versioned file, e.g.
    // 2.root.json.
    const auto version = signed_body["version"].get<int>();
    if (role == "snapshot") {
      // Meta versions come from the bodies as they stand now, not from what was last served, so
      // publishing only targets at version 2 leaves the served snapshot still listing 1.
      signed_body["meta"]["targets.json"] = {{"version", targets["version"]}};
      for (const auto& [name, delegated_body] : delegated) {
        signed_body["meta"][name + ".json"] = {{"version", delegated_body["version"]}};
      }
    }
    if (role == "timestamp") {
      signed_body["meta"]["snapshot.json"]["version"] = snapshot["version"];
    }
    std::string bytes = sign_role(role);
    published_[role] = bytes;
    // Every role under its versioned name, and all but root under the plain one too.
    serve("/metadata/" + std::to_string(version) + "." + role + ".json", bytes);
    if (role != "root") serve("/metadata/" + role + ".json", bytes);
  }
}

void SignedRepository::publish_all() {
  // Root comes first, then the delegated roles in name order, then targets, snapshot and
  // timestamp, each at whatever version its body holds.
  std::vector<std::string> roles{"root"};
  for (const auto& [name, unused] : delegated) roles.push_back(name);
  for (const char* role : {"targets", "snapshot", "timestamp"}) roles.emplace_back(role);
  publish(roles);
}

std::string SignedRepository::served(const std::string& file) const {
  std::lock_guard lock(mutex_);
  return files_.at("/metadata/" + file);
}

void SignedRepository::serve(const std::string& file, std::string bytes) {
  std::lock_guard lock(mutex_);
  // A path starting with "/" is kept as given (e.g. /targets/...); a bare name goes under
  // /metadata/, the same prefix served() and forget() add.
  files_[file.starts_with("/") ? file : "/metadata/" + file] = std::move(bytes);
}

void SignedRepository::forget(const std::string& file) {
  std::lock_guard lock(mutex_);
  files_.erase("/metadata/" + file);
}

std::vector<std::string> SignedRepository::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void SignedRepository::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace ember::test
