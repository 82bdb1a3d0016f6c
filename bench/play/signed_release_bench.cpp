// What signed releases cost a Play over a distant network: the devserver's service on
// loopback behind the tests' latency proxy (50 ms a round trip unless told), the
// launcher's own client, lists and file transfers, once with the lists checked against
// the signed release and once without, taking turns in each round.
//   - A second Play with nothing to update: the requests and connections it makes and
//     its time; goal: at most 3 more round trips signed than unsigned.
//   - A first install of 5,000 files of 1 to 16 KiB, the trusted metadata made afresh
//     too; goal: not measurably slower (the time ratio near 1).
//
// Options: --files N (5000), --rounds N (second Play, 7), --install-rounds N (3; 0
//          skips the first install), --round-trip-ms N (50)

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fake_game_server.h"
#include "files/download/download_files.h"
#include "files/list/fetch_manifest.h"
#include "files/small_file_site.h"
#include "files/verify/check_files.h"
#include "latency_proxy.h"
#include "net/server_paths.h"
#include "play/signed_release.h"

using namespace ember;

namespace {

struct Settings {
  int files = 5'000;
  int rounds = 7;
  int install_rounds = 3;
  int round_trip_ms = 50;
};

bool parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    char* end = nullptr;
    const long value = std::strtol(argv[i + 1], &end, 10);
    if (*end != '\0' || value < 0 || value > 1'000'000) return false;
    if (option == "--files") {
      settings.files = static_cast<int>(value);
    } else if (option == "--rounds") {
      settings.rounds = static_cast<int>(value);
    } else if (option == "--install-rounds") {
      settings.install_rounds = static_cast<int>(value);
    } else if (option == "--round-trip-ms") {
      settings.round_trip_ms = static_cast<int>(value);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && settings.files > 0 && settings.rounds > 0;
}

// The file work of a Play from the lists on: with a release, it is refreshed first and
// both lists are checked against it. True when every listed file ended up in place.
bool play_files(const ApiClient& client, const std::filesystem::path& game,
                const std::optional<std::string>& root, const std::filesystem::path& trust) {
  std::unique_ptr<SignedRelease> release;
  ListCheck check;
  if (root) {
    auto refreshed = SignedRelease::refresh(client, trust, *root, silent_reporter());
    if (!refreshed) {
      std::fprintf(stderr, "refresh: %s\n", refreshed.error().c_str());
      return false;
    }
    release = std::move(*refreshed);
    check = [&](std::string_view path, std::string_view bytes) {
      return release->check(path, bytes);
    };
  }
  auto list = fetch_manifest(client, server_paths::GAME_LIST, GAME_FILES_LIST, {}, check);
  auto runtime = fetch_manifest(client, server_paths::RUNTIME_LIST, "the runtime list", {}, check);
  if (!list || !runtime) return false;
  std::filesystem::create_directories(game);
  auto missing = check_files(game, list->files, silent_reporter());
  if (!missing) return false;
  if (missing->empty()) return true;
  return download_files(client, server_paths::GAME_FILES, game, *missing, silent_reporter()).ok();
}

struct Counts {
  std::uint64_t requests = 0;
  std::uint64_t connections = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Settings settings;
  if (!parse(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: %s [--files N] [--rounds N] [--install-rounds N] [--round-trip-ms N]\n",
                 argv[0]);
    return 2;
  }
  test::TempDir scratch;
  bench::make_small_file_site(scratch / "site", settings.files);
  std::filesystem::create_directories(scratch / "runtime");
  test::write_file(scratch / "runtime" / "dxvk.conf", "# nothing\n");

  test::FakeGameServer::Options options;
  options.signing_keys = scratch / "keys";
  test::FakeGameServer server(scratch / "site" / "client" / "files", scratch / "runtime", options);
  const std::string url = server.url();
  const int port = std::atoi(url.substr(url.rfind(':') + 1).c_str());
  test::LatencyProxy proxy(port, std::chrono::milliseconds(settings.round_trip_ms));
  if (!proxy.started()) {
    std::fprintf(stderr, "signed release benchmark: the proxy did not start\n");
    return 1;
  }
  // The root a launcher would carry, and the lists' digests made once, as a running
  // server has them.
  auto targets = server.service().current_targets();
  const auto root =
      server.service().publisher()->file("1.root.json", *targets, devserver::Clock::now());
  if (!targets || !root || !*root) {
    std::fprintf(stderr, "signed release benchmark: the server signs nothing\n");
    return 1;
  }

  ClientOptions client_options;
  bool ok = true;
  const auto side = [&](const std::filesystem::path& game,
                        const std::optional<std::string>& carried, bool fresh, Counts& counts) {
    auto client = std::make_shared<std::optional<ApiClient>>();
    auto before = std::make_shared<Counts>();
    const auto trust = game.parent_path() / "trust";
    return bench::Side{[=, &proxy, &server] {
                         if (fresh) {
                           std::filesystem::remove_all(game);
                           std::filesystem::remove_all(trust);
                         }
                         // Each Play makes a client of its own, so it starts unconnected.
                         *client = make_client(proxy.url(), client_options);
                         *before = {server.requests().size(), proxy.connections_accepted()};
                       },
                       [=, &ok] { ok = play_files(**client, game, carried, trust) && ok; },
                       [=, &proxy, &server, &counts] {
                         counts.requests += server.requests().size() - before->requests;
                         counts.connections += proxy.connections_accepted() - before->connections;
                         client->reset();
                       }};
  };

  // Installed once on each side: the second Plays find everything in place.
  const auto signed_game = scratch / "signed" / "game";
  const auto plain_game = scratch / "plain" / "game";
  Counts ignored;
  {
    auto first = side(signed_game, **root, true, ignored);
    first.prepare();
    first.work();
    first.follow();
    auto plain = side(plain_game, std::nullopt, true, ignored);
    plain.prepare();
    plain.work();
    plain.follow();
  }
  Counts signed_counts;
  Counts plain_counts;
  const bench::Times second =
      bench::compare(settings.rounds, side(signed_game, **root, false, signed_counts),
                     side(plain_game, std::nullopt, false, plain_counts));
  if (!ok) {
    std::fprintf(stderr, "signed release benchmark: a second Play failed\n");
    return 1;
  }
  const double round_trip = settings.round_trip_ms / 1000.0;
  const auto per_play = [&](std::uint64_t total) {
    return static_cast<double>(total) / settings.rounds;
  };
  std::printf("second Play with nothing to update, %d files at %d ms round trip\n", settings.files,
              settings.round_trip_ms);
  bench::print_series("signed", second.ours);
  bench::print_series("unsigned", second.reference);
  bench::print_series("time ratio", second.ratio, "x");
  // One connection each, so every request is one round trip.
  std::printf("  requests per Play: signed %.1f, unsigned %.1f (goal: at most 3 more)\n",
              per_play(signed_counts.requests), per_play(plain_counts.requests));
  std::printf("  connections per Play: signed %.1f, unsigned %.1f\n",
              per_play(signed_counts.connections), per_play(plain_counts.connections));
  // The time also holds the work of both ends (the server's scan of its folders for
  // the timestamp, the trusted files flushed to disk), which grows with the file count.
  std::printf("  extra time in round trips (median): %.2f (work at both ends included)\n",
              (second.ours.median() - second.reference.median()) / round_trip);

  if (settings.install_rounds == 0) return 0;
  Counts install_signed;
  Counts install_plain;
  const bench::Times install =
      bench::compare(settings.install_rounds, side(signed_game, **root, true, install_signed),
                     side(plain_game, std::nullopt, true, install_plain));
  if (!ok) {
    std::fprintf(stderr, "signed release benchmark: a first install failed\n");
    return 1;
  }
  std::printf("first install of %d files of 1 to 16 KiB at %d ms round trip\n", settings.files,
              settings.round_trip_ms);
  bench::print_series("signed", install.ours);
  bench::print_series("unsigned", install.reference);
  bench::print_series("time ratio", install.ratio, "x", 1.0, " (goal: not measurably above 1)");
  std::printf("  requests per install: signed %.1f, unsigned %.1f\n",
              static_cast<double>(install_signed.requests) / settings.install_rounds,
              static_cast<double>(install_plain.requests) / settings.install_rounds);
  return 0;
}
