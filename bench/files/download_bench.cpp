// Download of a 1 GiB file from a loopback server, verification included, against
// `curl -o` from the same server. Goals: at most 1.15 times its time, and at most
// 1.05 times the processor time of curl plus `openssl dgst -sha256` over the file it
// wrote (the launcher does both jobs; on two cores its wall time can hide the
// hashing, but its processor time cannot).
//
// The goal run downloads from nginx serving the file as the hosting instructions set
// it up (Debian's stock serving options: sendfile from the page cache), a separate
// process as a real server is. A second run, for scale, downloads from a server inside
// this process that copies every byte from memory: on a two-core machine that server
// takes most of the core the launcher hashes on, so the hashing shows in full there.

#include <httplib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "files/download/download_files.h"
#include "files/state/launcher_state.h"
#include "files/verify/sha256.h"
#include "nginx_process.h"

using namespace ember;

namespace {

constexpr int NGINX_ROUNDS = 15;
constexpr int MEMORY_ROUNDS = 7;

struct Run {
  bench::Times times;
  bool ok = true;
};

// Rounds of download_files and `curl -o` taking turns against the server at `base`.
Run compare_downloads(const std::string& base, const FileEntry& entry, int rounds) {
  test::TempDir scratch;
  const auto& dir = scratch.path();
  const auto curl_file = dir / "curl.bin";
  const ApiClient client = make_client(base);

  Run run;
  const std::vector<std::string> curl = {
      "curl", "-s", "-f", "-o", curl_file.string(), base + "/client/files/" + entry.path};
  const std::vector<std::string> openssl = {"openssl", "dgst", "-sha256", curl_file.string()};
  // Each side's earlier output is removed first, so the page cache holds one copy.
  run.times = bench::compare(
      rounds,
      {[&] {
         std::filesystem::remove(curl_file);
         std::filesystem::remove(dir / entry.path);
         std::filesystem::remove(dir / STATE_FILE_NAME);
       },
       [&] {
         run.ok = download_files(client, "/client/files", dir, {entry}, silent_reporter()).ok() &&
                  run.ok;
       },
       {}},
      {[&] {
         std::filesystem::remove(curl_file);
         std::filesystem::remove(dir / entry.path);
       },
       [&] { run.ok = bench::run_tool(curl) && run.ok; },
       [&] { run.ok = bench::run_tool(openssl) && run.ok; }});
  return run;
}

void print(const Run& run, const char* goal, const char* cpu_goal) {
  bench::print_series("download_files", run.times.ours);
  bench::print_series("curl -o", run.times.reference);
  bench::print_series("time ratio", run.times.ratio, "x", 1.0, goal);
  bench::print_series("processor, launcher", run.times.cpu_ours);
  bench::print_series("processor, curl+dgst", run.times.cpu_reference);
  bench::print_series("processor ratio", run.times.cpu_ratio, "x", 1.0, cpu_goal);
}

}  // namespace

int main() {
  const std::size_t size = std::size_t{1} << 30;
  auto content = std::make_shared<std::string>(size, '\0');
  test::fill_patterned(*content, 7);
  // Hashing alone, for scale: the launcher has to do this on top of what curl does.
  std::string digest;
  const double hash_seconds = bench::seconds_of([&] {
    Sha256 hash;
    hash.update(content->data(), content->size());
    digest = hash.finish_hex();
  });
  const FileEntry entry{"big.bin", size, digest};

  test::TempDir site;
  test::write_file(site.path() / "site/client/files" / entry.path, *content);
  Run from_nginx;
  {
    // Nothing is passed on to an account server here; the upstream is never asked.
    test::NginxProcess nginx(site.path() / "nginx", site.path() / "site", "127.0.0.1:9");
    if (!nginx.started()) {
      std::fprintf(stderr, "download benchmark: nginx did not start\n%s",
                   nginx.error_log().c_str());
      return 1;
    }
    from_nginx = compare_downloads(nginx.url(), entry, NGINX_ROUNDS);
  }

  httplib::Server server;
  server.Get("/client/files/" + entry.path,
             [content](const httplib::Request&, httplib::Response& res) {
               res.set_content_provider(
                   content->size(), "application/octet-stream",
                   [content](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                     const std::size_t piece = length < (1u << 20) ? length : (1u << 20);
                     return sink.write(content->data() + offset, piece);
                   });
             });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  const Run from_memory =
      compare_downloads("http://127.0.0.1:" + std::to_string(port), entry, MEMORY_ROUNDS);
  server.stop();
  serving.join();

  if (!from_nginx.ok || !from_memory.ok) {
    std::fprintf(stderr, "download benchmark: a run failed\n");
    return 1;
  }
  std::printf("download of 1 GiB from loopback, verified\n");
  std::printf(" from nginx, %d rounds (processor time: the launcher, or curl and openssl dgst)\n",
              NGINX_ROUNDS);
  print(from_nginx, " (goal: at most 1.15)", " (goal: at most 1.05)");
  std::printf(
      " from a server in this process copying from memory, %d rounds (for scale; the\n"
      " launcher's processor time includes the server's)\n",
      MEMORY_ROUNDS);
  print(from_memory, "", "");
  // When the server keeps a core busy, time follows processor time, and the hashing
  // alone adds this much.
  std::printf("  sha256 in memory   %.3f s\n", hash_seconds);
  return 0;
}
