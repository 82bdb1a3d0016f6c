// First install of many small files (1 to 16 KiB) over a distant network: nginx on
// loopback behind the tests' latency proxy, which adds a round trip (50 ms unless told)
// to every exchange and to every new connection, without limiting bandwidth. The
// launcher's check and download, verification and launcher state included,
// against curl fetching the same URLs through the same proxy with many transfers in
// flight:
//   - nginx over TLS offering HTTP/2, beside `curl -Z --parallel-max 100 --http2`;
//   - nginx over TLS with HTTP/1.1 only, beside `curl -Z --parallel-max 6`.
// Goal for each: at most 1.5 times curl's time. Both servers speak TLS, as a real
// file host does, so the HTTP/1.1 side also pays a handshake per connection it opens.
//
// Options (the defaults are the figures the goals are set for):
//   --files N          files in the measured install (5000)
//   --scale-files N    a second, larger install for scale, no goal (20000; 0 skips it)
//   --rounds N         rounds of each comparison with a goal (7)
//   --scale-rounds N   rounds of the install for scale (3: over HTTP/1.1 one round of
//                      20,000 files is curl's 3 minutes and up to 4.5 of the launcher's
//                      at the goal, so 7 rounds would add half an hour)
//   --round-trip-ms N  the proxy's round trip (50)
//   --only h2|h1       one of the two comparisons
//   --proxy-check      first, 1 GiB through the proxy at 0 ms beside the same without
//                      it, to show the proxy is not what limits a transfer

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "certificates.h"
#include "files/download/download_files.h"
#include "files/verify/check_files.h"
#include "files/verify/sha256.h"
#include "latency_proxy.h"
#include "net/server_paths.h"
#include "nginx_process.h"
#include "small_file_site.h"

using namespace ember;

namespace {

struct Settings {
  int files = 5'000;
  int scale_files = 20'000;
  int rounds = 7;
  int scale_rounds = 3;
  int round_trip_ms = 50;
  std::string only;
  bool proxy_check = false;
};

bool parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool has_value = i + 1 < argc;
    if (option == "--proxy-check") {
      settings.proxy_check = true;
    } else if (option == "--only" && has_value) {
      settings.only = argv[++i];
      if (settings.only != "h2" && settings.only != "h1") return false;
    } else if (has_value &&
               (option == "--files" || option == "--scale-files" || option == "--rounds" ||
                option == "--scale-rounds" || option == "--round-trip-ms")) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 0 || value > 1'000'000) return false;
      int& target = option == "--files"          ? settings.files
                    : option == "--scale-files"  ? settings.scale_files
                    : option == "--rounds"       ? settings.rounds
                    : option == "--scale-rounds" ? settings.scale_rounds
                                                 : settings.round_trip_ms;
      target = static_cast<int>(value);
    } else {
      return false;
    }
  }
  return settings.files > 0 && settings.rounds > 0 && settings.scale_rounds > 0;
}

// One served protocol and the curl that is its reference.
struct Comparison {
  const char* name;
  bool http2;
  std::vector<std::string> curl_options;
  const char* curl_label;
};

struct Figures {
  bench::Times times;
  std::uint64_t connections_ours = 0;  // opened through the proxy over all rounds
  std::uint64_t connections_curl = 0;
  bool ok = true;
};

Figures compare_installs(const Comparison& comparison, const test::LatencyProxy& proxy,
                         const std::string& authority_pem,
                         const std::filesystem::path& authority_file,
                         const std::vector<FileEntry>& files, int rounds,
                         const std::filesystem::path& scratch) {
  const auto game = scratch / "game";
  const auto fetched = scratch / "curl";
  const auto config = scratch / "curl.config";
  const std::string base = proxy.url(true);
  {
    std::ofstream out(config);
    out << "silent\nfail\ncreate-dirs\n";
    for (const FileEntry& entry : files) {
      out << "url = \"" << base << "/client/files/" << entry.path << "\"\n"
          << "output = \"" << (fetched / entry.path).string() << "\"\n";
    }
  }
  std::vector<std::string> curl{"curl"};
  curl.insert(curl.end(), comparison.curl_options.begin(), comparison.curl_options.end());
  curl.insert(curl.end(),
              {"--no-progress-meter", "--cacert", authority_file.string(), "-K", config.string()});

  // A fresh client for each install, so that, like curl, it starts without a
  // connection: a client keeps its connections open between calls.
  ClientOptions options;
  options.anchors = TrustAnchors{authority_pem, ""};
  std::optional<ApiClient> client;

  Figures figures;
  std::uint64_t before = 0;
  figures.times =
      bench::compare(rounds,
                     {[&] {
                        std::filesystem::remove_all(game);
                        std::filesystem::create_directories(game);
                        client = make_client(base, options);
                        before = proxy.connections_accepted();
                      },
                      [&] {
                        auto missing = check_files(game, files, silent_reporter());
                        if (!missing || missing->size() != files.size()) {
                          figures.ok = false;
                          return;
                        }
                        figures.ok = download_files(*client, server_paths::GAME_FILES, game,
                                                    *missing, silent_reporter())
                                         .ok() &&
                                     figures.ok;
                      },
                      [&] {
                        client.reset();
                        figures.connections_ours += proxy.connections_accepted() - before;
                      }},
                     {[&] {
                        std::filesystem::remove_all(fetched);
                        before = proxy.connections_accepted();
                      },
                      [&] { figures.ok = bench::run_tool(curl) && figures.ok; },
                      [&] { figures.connections_curl += proxy.connections_accepted() - before; }});
  figures.ok = figures.ok && bench::both_installed(files, game, fetched);
  return figures;
}

// 1 GiB from plain nginx by curl, straight and through the proxy at no delay.
bool check_proxy(const std::filesystem::path& scratch, int rounds) {
  const auto site = scratch / "big-site";
  {
    std::string block(64u << 20, '\0');
    std::filesystem::create_directories(site / "client");
    std::ofstream out(site / "client/big.bin", std::ios::binary);
    for (int i = 0; i < 16; ++i) {
      test::fill_patterned(block, static_cast<std::uint64_t>(i) + 7);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out) return false;
  }
  test::NginxProcess nginx(scratch / "big-nginx", site, "127.0.0.1:9");
  if (!nginx.started()) return false;
  test::LatencyProxy proxy(nginx.port(), std::chrono::microseconds(0));
  if (!proxy.started()) return false;
  bool ok = true;
  const auto fetch = [&](const std::string& base) {
    return bench::Side{{},
                       [&ok, base] {
                         ok = bench::run_tool({"curl", "--silent", "--fail", "--output",
                                               "/dev/null", base + "/client/big.bin"}) &&
                              ok;
                       },
                       {}};
  };
  const bench::Times times = bench::compare(rounds, fetch(proxy.url()), fetch(nginx.url()));
  std::filesystem::remove_all(site);
  if (!ok) return false;
  std::printf("1 GiB by curl from nginx, through the proxy at 0 ms and straight\n");
  bench::print_series("through the proxy", times.ours);
  bench::print_series("straight", times.reference);
  bench::print_series("time ratio", times.ratio, "x");
  std::printf("  through the proxy: %.0f MiB/s\n", 1024.0 / times.ours.median());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A run takes many minutes; each figure shows as soon as it is known.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Settings settings;
  if (!parse(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: %s [--files N] [--scale-files N] [--rounds N] [--scale-rounds N] "
                 "[--round-trip-ms N] "
                 "[--only h2|h1] [--proxy-check]\n",
                 argv[0]);
    return 2;
  }
  test::TempDir scratch;
  if (settings.proxy_check && !check_proxy(scratch.path(), settings.rounds)) {
    std::fprintf(stderr, "network install benchmark: the proxy check failed\n");
    return 1;
  }

  const auto site = scratch.path() / "site";
  const std::vector<FileEntry> all =
      bench::make_small_file_site(site, std::max(settings.files, settings.scale_files));
  const test::CertificateAuthority authority("Network install benchmark authority");
  const auto authority_file = scratch.path() / "authority.pem";
  test::write_file(authority_file, authority.certificate_pem());
  const std::chrono::microseconds round_trip = std::chrono::milliseconds(settings.round_trip_ms);

  const std::vector<Comparison> comparisons{
      {"h2", true, {"-Z", "--parallel-max", "100", "--http2"}, "curl -Z, 100, HTTP/2"},
      {"h1", false, {"-Z", "--parallel-max", "6", "--http1.1"}, "curl -Z, 6, HTTP/1.1"}};
  int status = 0;
  for (const Comparison& comparison : comparisons) {
    if (!settings.only.empty() && settings.only != comparison.name) continue;
    test::NginxOptions options;
    options.tls = authority.issue_server();
    options.http2 = comparison.http2;
    // Nothing is passed on to an account server here; the upstream is never asked.
    test::NginxProcess nginx(scratch.path() / (std::string("nginx-") + comparison.name), site,
                             "127.0.0.1:9", options);
    test::LatencyProxy proxy(nginx.port(), round_trip);
    if (!nginx.started() || !proxy.started()) {
      std::fprintf(stderr, "network install benchmark: nginx or the proxy did not start\n%s",
                   nginx.error_log().c_str());
      return 1;
    }
    std::vector<int> counts{settings.files};
    if (settings.scale_files > 0) counts.push_back(settings.scale_files);
    for (std::size_t run = 0; run < counts.size(); ++run) {
      const int count = counts[run];
      const bool for_scale = run > 0;
      const int rounds = for_scale ? settings.scale_rounds : settings.rounds;
      const std::vector<FileEntry> files(all.begin(), all.begin() + count);
      test::TempDir work;
      const Figures figures = compare_installs(comparison, proxy, authority.certificate_pem(),
                                               authority_file, files, rounds, work.path());
      if (!figures.ok) {
        std::fprintf(stderr, "network install benchmark: a run of %d files (%s) failed\n", count,
                     comparison.name);
        status = 1;
        continue;
      }
      std::printf(
          "first install of %d files of 1 to 16 KiB at %d ms round trip, nginx over TLS %s%s\n",
          count, settings.round_trip_ms, comparison.http2 ? "offering HTTP/2" : "HTTP/1.1 only",
          for_scale ? " (for scale)" : "");
      bench::print_series("check + download", figures.times.ours);
      bench::print_series(comparison.curl_label, figures.times.reference);
      bench::print_series("time ratio", figures.times.ratio, "x", 1.0,
                          for_scale ? "" : " (goal: at most 1.50)");
      // The proxy runs in this process, so its work counts on both sides.
      bench::print_series("processor, launcher", figures.times.cpu_ours);
      bench::print_series("processor, curl", figures.times.cpu_reference);
      std::printf("  connections per install: launcher %.1f, curl %.1f\n",
                  static_cast<double>(figures.connections_ours) / rounds,
                  static_cast<double>(figures.connections_curl) / rounds);
    }
  }
  return status;
}
