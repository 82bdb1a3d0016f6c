/*
 * Turns one metadata file's bytes into a Metadata and checks the shape of every field it keeps.
 * read_envelope parses the strict JSON and reads the signatures and the fields every role shares.
 * It stores the canonical form of the "signed" body, then passes that body to the reader for its
 * type. Small helpers such as member, whole_number and string_list each check one field. A fault
 * found at any depth is thrown as a ShapeFault. read_metadata is the only place that catches it,
 * along with nlohmann's own exceptions, and it turns either into a failure that names the role.
 */
#include <set>
#include <utility>

#include "base/strict_json_document.h"
#include "trust/canonical_json.h"
#include "trust/metadata.h"
#include "trust/trust_failure.h"

namespace ember::trust {
namespace {

using nlohmann::json;

// A shape fault deep inside the document: thrown where it is found and caught once in
// read_metadata, so each field's check stays one line. Nothing leaves this file.
struct ShapeFault {
  std::string detail;
};

// [[noreturn]] lets helpers such as whole_number end in a call to fault with no return statement
// after it.
[[noreturn]] void fault(std::string detail) { throw ShapeFault{std::move(detail)}; }

// Looks up a required key. `where` names the enclosing object, so the message reads, for example,
// a key has no "scheme".
const json& member(const json& object, const char* key, const char* where) {
  const auto found = object.find(key);
  if (found == object.end()) fault(std::string(where) + " has no \"" + key + "\"");
  return *found;
}

const json& object_member(const json& object, const char* key, const char* where) {
  const json& value = member(object, key, where);
  if (!value.is_object()) fault(std::string("\"") + key + "\" in " + where + " is not an object");
  return value;
}

std::string string_value(const json& value, const std::string& what) {
  if (!value.is_string()) fault(what + " is not a string");
  return value.get<std::string>();
}

std::string string_member(const json& object, const char* key, const char* where) {
  return string_value(member(object, key, where), std::string("\"") + key + "\" in " + where);
}

// Versions, thresholds and lengths: whole numbers, never negative; booleans are not
// numbers here although the library would convert them.
std::uint64_t whole_number(const json& value, const std::string& what) {
  // nlohmann stores a non-negative integer read from text as unsigned, so this is the usual path.
  // A negative integer fails the check below, and so does any float.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  fault(what + " is not a whole number of at least 0");
}

std::uint64_t positive_member(const json& object, const char* key, const char* where) {
  const std::uint64_t value =
      whole_number(member(object, key, where), std::string("\"") + key + "\" in " + where);
  // A version or threshold of 0 is refused, so every version and every threshold the client keeps
  // is at least 1.
  if (value == 0) fault(std::string("\"") + key + "\" in " + where + " is 0");
  return value;
}

std::vector<std::string> string_list(const json& value, const std::string& what) {
  if (!value.is_array()) fault(what + " is not a list");
  std::vector<std::string> out;
  for (const json& item : value) out.push_back(string_value(item, "an entry of " + what));
  return out;
}

// "2030-01-01T00:00:00Z", exactly: the one form the metadata uses.
std::time_t expiry_time(const std::string& text) {
  // Each 'd' stands for one ASCII digit, and every other character must match exactly. So
  // "2030-1-01T00:00:00Z" and any time zone offset are refused by length or shape.
  static constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:ddZ";
  bool shaped = text.size() == kForm.size();
  for (std::size_t i = 0; shaped && i < kForm.size(); ++i) {
    shaped = kForm[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kForm[i];
  }
  // number_at runs only on text that is already shaped, so every character it reads is a digit.
  const auto number_at = [&](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  // The struct is value-initialised, so tm_isdst and the fields not set below are 0.
  std::tm parts{};
  if (shaped) {
    parts.tm_year = number_at(0, 4) - 1900;
    parts.tm_mon = number_at(5, 2) - 1;
    parts.tm_mday = number_at(8, 2);
    parts.tm_hour = number_at(11, 2);
    parts.tm_min = number_at(14, 2);
    parts.tm_sec = number_at(17, 2);
  }
  // Each field is checked only against its own range; seconds may be 60, as for a leap second.
  if (!shaped || parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_mday > 31 ||
      parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 60) {
    fault("its expiry \"" + text + "\" is not a time of the form 2030-01-31T12:00:00Z");
  }
  // timegm reads the parts as UTC, matching the trailing Z. For example, "2030-01-01T00:00:00Z"
  // gives 1893456000.
  return timegm(&parts);
}

// "1.0" or "1.0.31": the client reads format 1 only.
void check_spec_version(const std::string& text) {
  // parts starts with one empty part and each '.' opens another. So "1.0.31" gives {"1","0","31"},
  // and "1" gives {"1"}, which the size check refuses.
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == '.') {
      parts.emplace_back();
    } else if (c >= '0' && c <= '9') {
      parts.back() += c;
    } else {
      fault("its format version \"" + text + "\" is not a version");
    }
  }
  bool empty_part = false;
  // An empty part comes from "", "1..0", ".1" or "1.", and each of these is refused.
  for (const auto& part : parts) empty_part = empty_part || part.empty();
  if (parts.size() < 2 || parts.size() > 3 || empty_part) {
    fault("its format version \"" + text + "\" is not a version");
  }
  // Only the major number is compared, so any minor or patch number under format 1 is read.
  if (parts[0] != "1") fault("its format version " + text + " is not one this launcher reads");
}

std::map<std::string, std::string> hash_map(const json& value, const std::string& what) {
  // An empty hashes object is refused: when hashes are given, there must be at least one.
  if (!value.is_object() || value.empty()) fault(what + " is not a list of hashes");
  std::map<std::string, std::string> out;
  for (const auto& [algorithm, digest] : value.items()) {
    out[algorithm] = string_value(digest, "a hash in " + what);
  }
  return out;
}

PublicKey public_key(const json& value) {
  if (!value.is_object()) fault("a key is not an object");
  PublicKey key;
  key.keytype = string_member(value, "keytype", "a key");
  key.scheme = string_member(value, "scheme", "a key");
  key.public_value =
      string_member(object_member(value, "keyval", "a key"), "public", "a key's value");
  return key;
}

std::map<std::string, PublicKey> key_map(const json& value) {
  if (!value.is_object()) fault("its keys are not an object");
  std::map<std::string, PublicKey> out;
  for (const auto& [keyid, key] : value.items()) out[keyid] = public_key(key);
  return out;
}

RoleKeys role_keys(const json& value, const std::string& role) {
  if (!value.is_object()) fault("the role " + role + " is not an object");
  RoleKeys keys;
  // Key ids keep the order they are listed in, and same_keys compares them as a list.
  keys.keyids = string_list(member(value, "keyids", "a role"), "the key ids of " + role);
  const std::set<std::string> distinct(keys.keyids.begin(), keys.keyids.end());
  // The same id listed twice in one role makes the whole file unreadable.
  if (distinct.size() != keys.keyids.size()) fault("the role " + role + " lists a key twice");
  keys.threshold = positive_member(value, "threshold", "a role");
  return keys;
}

MetaFileInfo meta_file(const json& value, const std::string& name) {
  if (!value.is_object()) fault("its entry for " + name + " is not an object");
  MetaFileInfo info;
  info.version = positive_member(value, "version", "an entry");
  // contains guards each optional member because nlohmann's const operator[] requires the key to
  // exist.
  if (value.contains("length")) {
    info.length = whole_number(value["length"], "the length of " + name);
  }
  if (value.contains("hashes")) info.hashes = hash_map(value["hashes"], "the hashes of " + name);
  return info;
}

void read_root(const json& body, Metadata& out) {
  out.keys = key_map(member(body, "keys", "the root"));
  const json& roles = object_member(body, "roles", "the root");
  // All four top-level roles must be present. Any other entry under "roles" is not read.
  for (const char* name : {"root", "timestamp", "snapshot", "targets"}) {
    out.roles[name] = role_keys(member(roles, name, "the root's roles"), name);
  }
  const json& consistent = member(body, "consistent_snapshot", "the root");
  if (!consistent.is_boolean()) fault("\"consistent_snapshot\" is not true or false");
  out.consistent_snapshot = consistent.get<bool>();
}

void read_timestamp(const json& body, Metadata& out) {
  const json& meta = object_member(body, "meta", "the timestamp");
  // Only the snapshot.json entry is stored. Any other entry in the timestamp's meta is left
  // unread, though the signatures still cover it.
  out.meta["snapshot.json"] = meta_file(member(meta, "snapshot.json", "its meta"), "snapshot.json");
}

void read_snapshot(const json& body, Metadata& out) {
  // Every entry of the snapshot's meta is stored under its file name, and each must have a version
  // of at least 1.
  for (const auto& [name, info] : object_member(body, "meta", "the snapshot").items()) {
    out.meta[name] = meta_file(info, name);
  }
}

DelegatedRole delegated_role(const json& value) {
  if (!value.is_object()) fault("a delegated role is not an object");
  DelegatedRole role;
  role.name = string_member(value, "name", "a delegated role");
  // A delegated role carries its keyids and threshold in its own object, so the same role_keys
  // reader serves it, with the role's name used in messages.
  role.keys = role_keys(value, role.name);
  const json& terminating = member(value, "terminating", "a delegated role");
  if (!terminating.is_boolean()) fault("\"terminating\" of " + role.name + " is not true or false");
  role.terminating = terminating.get<bool>();
  if (value.contains("paths"))
    role.paths = string_list(value["paths"], "the paths of " + role.name);
  if (value.contains("path_hash_prefixes")) {
    role.path_hash_prefixes =
        string_list(value["path_hash_prefixes"], "the path hash prefixes of " + role.name);
  }
  // Exactly one of paths and path_hash_prefixes must be given; neither or both is a fault.
  if (role.paths.has_value() == role.path_hash_prefixes.has_value()) {
    fault("the delegated role " + role.name + " needs either paths or path hash prefixes");
  }
  return role;
}

void read_targets(const json& body, Metadata& out) {
  for (const auto& [name, value] : object_member(body, "targets", "the targets").items()) {
    if (!value.is_object()) fault("the target " + name + " is not an object");
    TargetFileInfo info;
    // Unlike the meta entries, a target must have both its length and its hashes.
    info.length = whole_number(member(value, "length", "a target"), "the length of " + name);
    info.hashes = hash_map(member(value, "hashes", "a target"), "the hashes of " + name);
    // custom is kept as whatever JSON value it is, without any check.
    if (value.contains("custom")) info.custom = value["custom"];
    out.targets[name] = std::move(info);
  }
  // Delegations are optional. When they are present, their keys are required but their roles list
  // is not, and a missing list leaves no roles.
  if (!body.contains("delegations")) return;
  const json& delegations = body["delegations"];
  if (!delegations.is_object()) fault("its delegations are not an object");
  Delegations read;
  read.keys = key_map(member(delegations, "keys", "its delegations"));
  if (delegations.contains("roles")) {
    const json& roles = delegations["roles"];
    if (!roles.is_array()) fault("its delegated roles are not a list");
    std::set<std::string> names;
    for (const json& role : roles) {
      read.roles.push_back(delegated_role(role));
      // A delegated role's file sits beside the top-level ones: it may not take a name
      // of theirs.
      const std::string& name = read.roles.back().name;
      if (name.empty() || name == "root" || name == "timestamp" || name == "snapshot" ||
          name == "targets") {
        fault("it delegates to a role named \"" + name + "\"");
      }
      // names catches a delegated role name repeated within this one file.
      if (!names.insert(read.roles.back().name).second) {
        fault("it delegates to " + read.roles.back().name + " twice");
      }
    }
  }
  out.delegations = std::move(read);
}

Metadata read_envelope(std::string_view bytes, std::string_view expected_type) {
  StrictDocumentRules rules;
  rules.wording = JsonWording::Description;
  // A key repeated within one object does not fail the read; the last occurrence counts.
  rules.repeated_keys = RepeatedKeys::LastCounts;
  auto document = read_strict_document(bytes, rules);
  if (!document) fault("it is not JSON (" + document.error() + ")");
  const json& top = *document;
  if (!top.is_object()) fault("it is not a JSON object");
  const json& body = object_member(top, "signed", "it");
  const json& signatures = member(top, "signatures", "it");
  if (!signatures.is_array()) fault("its signatures are not a list");

  Metadata out;
  // Signatures are read before the type is checked, so a malformed signature entry is reported
  // even in a file of the wrong type.
  for (const json& entry : signatures) {
    if (!entry.is_object()) fault("a signature is not an object");
    out.signatures.push_back(
        {string_member(entry, "keyid", "a signature"), string_member(entry, "sig", "a signature")});
  }
  // The type must equal the expected one exactly, so a timestamp served where a snapshot is
  // expected is refused here.
  out.type = string_member(body, "_type", "it");
  if (out.type != expected_type) {
    fault("it is of type \"" + out.type + "\" where \"" + std::string(expected_type) +
          "\" was expected");
  }
  check_spec_version(string_member(body, "spec_version", "it"));
  out.version = positive_member(body, "version", "it");
  out.expires = expiry_time(string_member(body, "expires", "it"));
  // The canonical form is built from the whole "signed" body, including fields not read here, and
  // check_threshold verifies signatures over it. Building it fails on any number that is not a
  // whole number.
  auto canonical = canonical_json(body);
  if (!canonical) fault("it holds a number that is not a whole number");
  out.canonical_signed = std::move(*canonical);

  // At most one of these runs, since out.type already equals expected_type.
  if (out.type == "root") read_root(body, out);
  if (out.type == "timestamp") read_timestamp(body, out);
  if (out.type == "snapshot") read_snapshot(body, out);
  if (out.type == "targets") read_targets(body, out);
  return out;
}

}  // namespace

Result<Metadata> read_metadata(std::string_view bytes, std::string_view expected_type,
                               std::string_view role) {
  try {
    return read_envelope(bytes, expected_type);
  } catch (const ShapeFault& shape) {
    return unreadable_metadata(role, shape.detail);
  } catch (const nlohmann::json::exception& error) {
    return unreadable_metadata(role, error.what());
  }
}

}  // namespace ember::trust
