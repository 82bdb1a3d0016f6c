#pragma once
// A Secret Service of the test's own on a private session bus, just enough of the
// protocol for libsecret's password calls (plain sessions, one collection). A store
// can be held the way a real keyring holds it while its prompt is open: the item is
// created behind a prompt whose "Completed" signal comes only when the test says. Or
// every call can be turned down with an error of the service's own, or a search for a
// password left unanswered, as while an unlock prompt is open.

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ember::test {

class TestSecretService {
 public:
  // Takes org.freedesktop.secrets on the session bus; fails the test when it cannot.
  TestSecretService();
  ~TestSecretService();
  TestSecretService(const TestSecretService&) = delete;
  TestSecretService& operator=(const TestSecretService&) = delete;

  // While on, every new item waits behind a prompt.
  void hold_stores(bool on);
  // While on, every call is answered with this D-Bus error name (by default one that
  // D-Bus has no name for).
  void refuse_everything(bool on, std::string error_name = "org.example.Keyring.Error.Busy");
  // While on, every search for items goes unanswered; turning it off answers the
  // searches held.
  void hold_lookups(bool on);
  // Searches held and not yet answered.
  std::size_t waiting_lookups() const;
  // Prompts opened by clients and not yet completed.
  std::size_t waiting_prompts() const;
  // Completes every waiting prompt: the items are created, or with `dismiss` they are
  // not (the player closed the dialog).
  void release(bool dismiss = false);
  // The secrets held, by their "user" attribute.
  std::map<std::string, std::string> secrets_by_user() const;

 private:
  struct Item {
    std::string path;
    std::map<std::string, std::string> attributes;
    std::string secret;
  };
  struct Prompt {
    std::string path;
    Item item;
    bool opened = false;  // the client called Prompt on it
  };

  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer self);
  void answer(GDBusMessage* call);
  // One method of the service each; `path` is the object the call is addressed to.
  void open_session(GDBusMessage* call, GVariant* body);
  void create_item(GDBusMessage* call, GVariant* body);
  void open_prompt(GDBusMessage* call, const std::string& path);
  void search_items(GDBusMessage* call, GVariant* body);
  void get_secrets(GDBusMessage* call, GVariant* body);
  void delete_item(GDBusMessage* call, const std::string& path);
  void reply(GDBusMessage* call, GVariant* body);
  void fail(GDBusMessage* call, const char* name, const char* text);
  void complete(const Prompt& prompt, bool dismiss);

  GDBusConnection* connection_ = nullptr;
  mutable std::mutex mutex_;
  bool hold_ = false;
  bool refuse_ = false;
  std::string refusal_name_;
  int next_id_ = 1;
  std::vector<Item> items_;
  std::vector<Prompt> prompts_;
  bool hold_lookups_ = false;
  std::vector<GDBusMessage*> held_lookups_;  // each holds a reference
};

}  // namespace ember::test
