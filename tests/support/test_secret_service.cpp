/*
 * Plays the freedesktop Secret Service on a private D-Bus session bus: it owns
 * org.freedesktop.secrets on a connection of its own, and a message filter answers every incoming
 * method call from items held in memory. The test thread flips the hold and refuse switches and
 * reads results while GDBus answers calls, so mutex_ guards all shared state. Stores can be held
 * behind prompts until release, lookups can be queued until hold_lookups(false), and
 * refuse_everything fails every call with a chosen error name.
 */
#include "test_secret_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ember::test {
namespace {

constexpr const char* BUS_NAME = "org.freedesktop.secrets";
// Every session gets this one path, and returned secrets carry it back.
constexpr const char* SESSION_PATH = "/org/freedesktop/secrets/session/plain";
// Every alias reads as this collection, and item paths are built under it.
constexpr const char* COLLECTION_PATH = "/org/freedesktop/secrets/collection/login";

std::map<std::string, std::string> string_map(GVariant* dictionary) {
  std::map<std::string, std::string> out;
  GVariantIter iter;
  const gchar* key = nullptr;
  const gchar* value = nullptr;
  g_variant_iter_init(&iter, dictionary);
  while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) out[key] = value;
  return out;
}

std::string bytes_of(GVariant* array) {
  gsize length = 0;
  const auto* data = static_cast<const char*>(g_variant_get_fixed_array(array, &length, 1));
  // An empty array can give null data, which is read as an empty string.
  return std::string(data ? data : "", length);
}

GVariant* secret_struct(const std::string& secret) {
  // The secret tuple of a plain session: session path, empty parameters, the secret bytes and a
  // content type.
  return g_variant_new(
      "(o@ay@ays)", SESSION_PATH, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1),
      "text/plain");
}

}  // namespace

TestSecretService::TestSecretService() {
  // Started by hand on the desktop's bus, this would take over the real keyring's name.
  if (!std::getenv("EMBER_PRIVATE_BUS")) {
    ADD_FAILURE() << "run inside dbus-run-session with EMBER_PRIVATE_BUS=1 (ctest does)";
    return;
  }
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return;
  }
  // A connection of its own, apart from the one libsecret shares, so every call really
  // travels over the bus.
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!connection_) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return;
  }
  // The filter is in place before the name is requested, so calls sent as soon as the name is
  // owned are already answered.
  g_dbus_connection_add_filter(connection_, filter, this, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", BUS_NAME, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!owned) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return;
  }
  guint32 result = 0;
  g_variant_get(owned, "(u)", &result);
  g_variant_unref(owned);
  // With no queueing, only a reply of 1 means this connection now owns the name; any other value
  // fails the expectation.
  EXPECT_EQ(result, 1u) << "org.freedesktop.secrets already has an owner on this bus";
}

TestSecretService::~TestSecretService() {
  // Lookups still held at destruction are dropped without a reply.
  for (GDBusMessage* call : held_lookups_) g_object_unref(call);
  if (!connection_) return;
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

void TestSecretService::hold_stores(bool on) {
  std::lock_guard lock(mutex_);
  hold_ = on;
}

void TestSecretService::refuse_everything(bool on, std::string error_name) {
  std::lock_guard lock(mutex_);
  refuse_ = on;
  refusal_name_ = std::move(error_name);
}

void TestSecretService::hold_lookups(bool on) {
  std::vector<GDBusMessage*> held;
  {
    std::lock_guard lock(mutex_);
    hold_lookups_ = on;
    // Turning holding off takes the queue out under the lock, and the held lookups are answered in
    // arrival order once the lock is released, since search_items takes mutex_ itself.
    if (!on) held.swap(held_lookups_);
  }
  for (GDBusMessage* call : held) {
    search_items(call, g_dbus_message_get_body(call));
    g_object_unref(call);
  }
}

std::size_t TestSecretService::waiting_lookups() const {
  std::lock_guard lock(mutex_);
  return held_lookups_.size();
}

std::size_t TestSecretService::waiting_prompts() const {
  std::lock_guard lock(mutex_);
  // Prompts that were created but not yet opened by a Prompt call are not counted.
  return static_cast<std::size_t>(
      std::count_if(prompts_.begin(), prompts_.end(), [](const Prompt& p) { return p.opened; }));
}

void TestSecretService::release(bool dismiss) {
  std::vector<Prompt> opened;
  {
    std::lock_guard lock(mutex_);
    // Only opened prompts are finished, and their items are stored unless dismissed; prompts not
    // yet opened stay for a later release.
    for (auto it = prompts_.begin(); it != prompts_.end();) {
      if (it->opened) {
        opened.push_back(*it);
        if (!dismiss) items_.push_back(it->item);
        it = prompts_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Completed signals are sent after the lock is released.
  for (const auto& prompt : opened) complete(prompt, dismiss);
}

std::map<std::string, std::string> TestSecretService::secrets_by_user() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> out;
  for (const auto& item : items_) {
    const auto user = item.attributes.find("user");
    // Items without a user attribute are left out; of two items for one user, the later one wins.
    if (user != item.attributes.end()) out[user->second] = item.secret;
  }
  return out;
}

// Runs on GDBus's worker thread for every message that reaches this connection; method
// calls are answered here and go no further.
GDBusMessage* TestSecretService::filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                        gpointer self) {
  // Outgoing messages, and incoming replies or signals, pass on unchanged.
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    return message;
  static_cast<TestSecretService*>(self)->answer(message);
  // The filter holds a reference to the message; it drops that reference here and returns null, so
  // GDBus handles the call no further.
  g_object_unref(message);
  return nullptr;
}

void TestSecretService::reply(GDBusMessage* call, GVariant* body) {
  GDBusMessage* answer = g_dbus_message_new_method_reply(call);
  g_dbus_message_set_body(answer, body);
  g_dbus_connection_send_message(connection_, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_object_unref(answer);
}

void TestSecretService::fail(GDBusMessage* call, const char* name, const char* text) {
  GDBusMessage* answer = g_dbus_message_new_method_error(call, name, "%s", text);
  g_dbus_connection_send_message(connection_, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_object_unref(answer);
}

void TestSecretService::complete(const Prompt& prompt, bool dismiss) {
  // libsecret checks the result's type even for a dismissed prompt.
  GVariant* result = g_variant_new_object_path(dismiss ? "/" : prompt.item.path.c_str());
  // The signal goes to the prompt's own path: dismissed with "/" as the result, or not dismissed
  // with the stored item's path.
  g_dbus_connection_emit_signal(connection_, nullptr, prompt.path.c_str(),
                                "org.freedesktop.Secret.Prompt", "Completed",
                                g_variant_new("(bv)", dismiss ? TRUE : FALSE, result), nullptr);
}

void TestSecretService::answer(GDBusMessage* call) {
  const auto text = [](const char* value) { return std::string(value ? value : ""); };
  const std::string member = text(g_dbus_message_get_member(call));
  const std::string path = text(g_dbus_message_get_path(call));
  GVariant* body = g_dbus_message_get_body(call);
  {
    std::lock_guard lock(mutex_);
    // Refusal is checked before any method is matched, so even OpenSession fails with the chosen
    // error name.
    if (refuse_) return fail(call, refusal_name_.c_str(), "the keyring turns this down");
  }

  // Property requests are answered with an empty dictionary.
  if (member == "GetAll")
    return reply(
        call, g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
  if (member == "OpenSession") return open_session(call, body);
  if (member == "ReadAlias") return reply(call, g_variant_new("(o)", COLLECTION_PATH));
  if (member == "CreateItem") return create_item(call, body);
  if (member == "Prompt") return open_prompt(call, path);
  if (member == "SearchItems") {
    {
      std::lock_guard lock(mutex_);
      if (hold_lookups_) {
        // A reference is kept because filter drops its own once answer returns.
        held_lookups_.push_back(static_cast<GDBusMessage*>(g_object_ref(call)));
        return;
      }
    }
    return search_items(call, body);
  }
  if (member == "GetSecrets") return get_secrets(call, body);
  if (member == "Delete") return delete_item(call, path);
  // Anything else fails as an unknown method, with the member name as the message.
  fail(call, "org.freedesktop.DBus.Error.UnknownMethod", member.c_str());
}

void TestSecretService::open_session(GDBusMessage* call, GVariant* body) {
  const gchar* algorithm = nullptr;
  g_variant_get(body, "(&sv)", &algorithm, nullptr);
  // Only the plain algorithm is accepted; its input is ignored and the output is an empty string.
  if (std::strcmp(algorithm, "plain") != 0)
    return fail(call, "org.freedesktop.DBus.Error.NotSupported", "only plain sessions");
  reply(call, g_variant_new("(vo)", g_variant_new_string(""), SESSION_PATH));
}

void TestSecretService::create_item(GDBusMessage* call, GVariant* body) {
  GVariant* properties = nullptr;
  GVariant* secret = nullptr;
  gboolean replace = FALSE;
  g_variant_get(body, "(@a{sv}@(oayays)b)", &properties, &secret, &replace);
  Item item;
  if (GVariant* attributes = g_variant_lookup_value(
          properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"))) {
    item.attributes = string_map(attributes);
    g_variant_unref(attributes);
  }
  // Child 2 of the (oayays) secret struct holds the value bytes.
  GVariant* value = g_variant_get_child_value(secret, 2);
  item.secret = bytes_of(value);
  g_variant_unref(value);
  g_variant_unref(properties);
  g_variant_unref(secret);

  std::lock_guard lock(mutex_);
  // Items and prompts share one counter: with next_id_ at 5, a held store makes the item
  // .../login/5 and the prompt .../prompt/p6.
  item.path = std::string(COLLECTION_PATH) + "/" + std::to_string(next_id_++);
  if (!hold_) {
    items_.push_back(item);
    // Stored at once: the reply is the item path, with "/" for no prompt.
    return reply(call, g_variant_new("(oo)", item.path.c_str(), "/"));
  }
  Prompt prompt{"/org/freedesktop/secrets/prompt/p" + std::to_string(next_id_++), item, false};
  prompts_.push_back(prompt);
  // Held: the item exists only inside the prompt, and the reply is "/" for no item together with
  // the prompt path, on which the client must then call Prompt.
  reply(call, g_variant_new("(oo)", "/", prompt.path.c_str()));
}

void TestSecretService::open_prompt(GDBusMessage* call, const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    // An unknown path marks nothing, yet the call is still answered.
    for (auto& prompt : prompts_)
      if (prompt.path == path) prompt.opened = true;
  }
  reply(call, g_variant_new("()"));
}

void TestSecretService::search_items(GDBusMessage* call, GVariant* body) {
  GVariant* wanted_variant = nullptr;
  g_variant_get(body, "(@a{ss})", &wanted_variant);
  // An empty query matches every item; otherwise each queried attribute must be present with an
  // equal value.
  const auto wanted = string_map(wanted_variant);
  g_variant_unref(wanted_variant);
  GVariantBuilder unlocked;
  g_variant_builder_init(&unlocked, G_VARIANT_TYPE("ao"));
  std::lock_guard lock(mutex_);
  for (const auto& item : items_) {
    const bool matches = std::all_of(wanted.begin(), wanted.end(), [&](const auto& pair) {
      const auto found = item.attributes.find(pair.first);
      return found != item.attributes.end() && found->second == pair.second;
    });
    if (matches) g_variant_builder_add(&unlocked, "o", item.path.c_str());
  }
  // Every match is reported as unlocked; a null builder makes the locked list empty.
  reply(call, g_variant_new("(aoao)", &unlocked, nullptr));
}

void TestSecretService::get_secrets(GDBusMessage* call, GVariant* body) {
  GVariantIter* paths = nullptr;
  // The session path is ignored; requested paths with no item are left out of the answer.
  g_variant_get(body, "(aoo)", &paths, nullptr);
  GVariantBuilder secrets;
  g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
  const gchar* wanted = nullptr;
  std::lock_guard lock(mutex_);
  while (g_variant_iter_next(paths, "&o", &wanted)) {
    for (const auto& item : items_)
      if (item.path == wanted)
        g_variant_builder_add(&secrets, "{o@(oayays)}", wanted, secret_struct(item.secret));
  }
  g_variant_iter_free(paths);
  reply(call, g_variant_new("(a{o(oayays)})", &secrets));
}

void TestSecretService::delete_item(GDBusMessage* call, const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    // Every item with that path is removed; the reply is "/" for no prompt, even when nothing
    // matched.
    std::erase_if(items_, [&](const Item& item) { return item.path == path; });
  }
  reply(call, g_variant_new("(o)", "/"));
}

}  // namespace ember::test
