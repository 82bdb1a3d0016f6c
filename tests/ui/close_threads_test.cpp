// The window's close against real work under way: a status probe asking a loopback
// server that answers slowly, a password lookup and a keyring save against the test's
// own Secret Service on a private D-Bus session (CTest runs this program inside
// dbus-run-session). Each piece of work is either let go once the close asks the
// window's threads to stop (a watcher on the same owner opens the door then), and the
// close must join every thread; or held past the bounds, and the close must say a
// thread is left, and only once its bound has passed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "loopback_server.h"
#include "net/status_probe.h"
#include "store/keyring.h"
#include "store/settings.h"
#include "store/settings_saver.h"
#include "temp_dir.h"
#include "test_secret_service.h"
#include "ui/app/close_threads.h"
#include "ui/app/launcher_app.h"

namespace ember {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Work waits here until the test opens it; opening twice is opening once.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  // Only a guard against hanging for ever; nothing depends on how long it takes.
  bool wait() {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, 2min, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

void wait_for_stop(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait(lock, std::move(stop), [] { return false; });
}

// Polls `done` until it holds; the bound only guards against hanging.
bool eventually(const std::function<bool()>& done) {
  const auto until = Clock::now() + 30s;
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

enum class Work { Nothing, Probe, Lookup, Save };
enum class Ending {
  OnStop,  // the work is let go when the close asks the window's threads to stop
  Held,    // the work is let go only after the close has returned
};

struct Case {
  const char* name;
  Work work;
  Ending ending;
};

const Settings REMEMBERED{.username = "alice", .secret = "", .remember = true, .language = "en"};
constexpr CloseBounds GENEROUS{2min, 2min};
constexpr CloseBounds SHORT{300ms, 300ms};

class CloseThreadsTest : public ::testing::Test {
 protected:
  void run_case(const Case& c) {
    Gate asked;    // the slow server has the probe's request
    Gate release;  // and may answer it now
    std::atomic<int> second_asked{0};
    test::LoopbackServer slow;
    slow.http().Get("/api/status", [&](const httplib::Request&, httplib::Response& response) {
      asked.open();
      release.wait();
      response.status = 503;  // the probe would go on to the next candidate
    });
    slow.start();
    test::LoopbackServer second;
    second.http().Get("/api/status", [&](const httplib::Request&, httplib::Response& response) {
      ++second_asked;
      response.set_content("{}", "application/json");
    });
    second.start();

    // Opens whatever the case holds; safe to call again. Declared before the app, so
    // a watcher still running it is joined before it goes.
    std::function<void()> let_go = [&release] { release.open(); };
    auto saver = std::make_shared<SettingsSaver>(dir_ / c.name, keyring_);
    Services services;
    services.settings_saver = saver;
    services.remembered_password = [keyring = keyring_](const Settings& settings) {
      return remembered_password(settings, *keyring);
    };
    LauncherApp app = make_launcher_app(REMEMBERED, {slow.url(), second.url()}, dir_ / "game",
                                        nullptr, std::move(services));

    switch (c.work) {
      case Work::Nothing: break;
      case Work::Probe:
        start_probe(app.servers, app.reporter(), app.threads);
        EXPECT_TRUE(asked.wait());
        break;
      case Work::Lookup:
        service_.hold_lookups(true);
        let_go = [this] { service_.hold_lookups(false); };
        start_password_lookup(app, REMEMBERED);
        EXPECT_TRUE(eventually([this] { return service_.waiting_lookups() == 1; }));
        break;
      case Work::Save:
        service_.hold_stores(true);
        let_go = [this] {
          service_.hold_stores(false);
          service_.release();
        };
        saver->save("alice", "secret1", true, "en");
        EXPECT_TRUE(eventually([this] { return service_.waiting_prompts() == 1; }));
        break;
    }
    if (c.ending == Ending::OnStop) {
      EXPECT_TRUE(app.threads.start([&let_go](const std::stop_token& stop) {
        wait_for_stop(stop);
        let_go();
      }));
    }

    const CloseBounds bounds = c.ending == Ending::OnStop ? GENEROUS : SHORT;
    const auto started = Clock::now();
    const bool joined = join_threads_at_close(app.threads, saver.get(), bounds);
    const auto took = Clock::now() - started;
    const std::size_t window_threads_left = app.threads.running();
    const bool saver_idle = saver->wait_until_idle(0ms);
    // The stop reaches the probe's request itself: it ends within about a second although
    // the server still holds its answer.
    const bool probe_ended_unanswered =
        c.work == Work::Probe && c.ending == Ending::Held && app.threads.join_for(5s);
    let_go();

    if (c.ending == Ending::OnStop) {
      EXPECT_TRUE(joined);
      EXPECT_EQ(window_threads_left, 0u);
      EXPECT_TRUE(saver_idle);
    } else if (c.work == Work::Probe) {
      EXPECT_TRUE(probe_ended_unanswered);
      EXPECT_TRUE(saver_idle);
    } else {
      EXPECT_FALSE(joined);
      EXPECT_GE(took, SHORT.window_threads);  // never before the bound
      EXPECT_EQ(window_threads_left, c.work == Work::Save ? 0u : 1u);
      EXPECT_EQ(saver_idle, c.work != Work::Save);
      // What was left ends once let go.
      EXPECT_TRUE(app.threads.join_for(2min));
      EXPECT_TRUE(saver->wait_until_idle(2min));
    }

    switch (c.work) {
      case Work::Nothing: break;
      case Work::Probe:
        // The stop came before the next candidate: no verdict for a closing window.
        EXPECT_EQ(second_asked.load(), 0);
        EXPECT_TRUE(app.shared->snapshot().server.is<ServerState::Checking>());
        break;
      case Work::Lookup:
        ASSERT_TRUE(app.password_lookup);
        EXPECT_EQ(app.password_lookup->answer(), "");  // nothing was kept for alice
        break;
      case Work::Save:
        EXPECT_EQ(service_.secrets_by_user(),
                  (std::map<std::string, std::string>{{"alice", "secret1"}}));
        break;
    }
  }

  test::TestSecretService service_;
  test::TempDir dir_;
  std::shared_ptr<SecretServiceKeyring> keyring_ = std::make_shared<SecretServiceKeyring>();
};

TEST_F(CloseThreadsTest, JoinsWhatEndsWithinTheBoundAndLeavesOnlyPastIt) {
  const Case cases[] = {
      {"nothing under way", Work::Nothing, Ending::OnStop},
      {"probe answered once stopped", Work::Probe, Ending::OnStop},
      {"probe whose server holds its answer", Work::Probe, Ending::Held},
      {"lookup answered once stopped", Work::Lookup, Ending::OnStop},
      {"lookup never answered in time", Work::Lookup, Ending::Held},
      {"save taken once stopped", Work::Save, Ending::OnStop},
      {"save prompt left open", Work::Save, Ending::Held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_case(c);
  }
}

}  // namespace
}  // namespace ember
