// Download of a 1 GiB file from a loopback server, verification included, against
// `curl -o` from the same server. Goal: at most 1.15 times its time.

#include <httplib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "files/download_files.h"
#include "files/launcher_state.h"
#include "files/sha256.h"

using namespace ember;

int main() {
  const std::size_t size = std::size_t{1} << 30;
  auto content = std::make_shared<std::string>(size, '\0');
  bench::fill(*content, 7);
  // Hashing alone, for scale: the launcher has to do this on top of what curl does.
  std::string digest;
  const double hash_seconds = bench::seconds_of([&] {
    Sha256 hash;
    hash.update(content->data(), content->size());
    digest = hash.finish_hex();
  });
  const FileEntry entry{"big.bin", size, digest};

  httplib::Server server;
  server.Get("/client/files/big.bin", [content](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(content->size(), "application/octet-stream",
                             [content](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               const std::size_t piece = length < (1u << 20) ? length : (1u << 20);
                               return sink.write(content->data() + offset, piece);
                             });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  bench::ScratchDir scratch;
  const auto dir = scratch.path();
  const auto curl_file = dir / "curl.bin";
  ApiClient client = make_client(base);
  client.files_prefix = "/client/files";

  bool curl_ok = true;
  bool ours_ok = true;
  const std::vector<std::string> curl = {"curl", "-s", "-f", "-o", curl_file.string(),
                                         base + "/client/files/big.bin"};
  // Each side's earlier output is removed first, so the page cache holds one copy.
  const bench::Times times = bench::compare(
      7,
      {[&] {
         std::filesystem::remove(curl_file);
         std::filesystem::remove(dir / "big.bin");
         std::filesystem::remove(dir / STATE_FILE_NAME);
       },
       [&] { ours_ok = download_files(client, dir, {entry}, silent_reporter()).ok() && ours_ok; }},
      {[&] {
         std::filesystem::remove(curl_file);
         std::filesystem::remove(dir / "big.bin");
       },
       [&] { curl_ok = bench::run_tool(curl) && curl_ok; }});

  server.stop();
  serving.join();
  if (!curl_ok || !ours_ok) {
    std::fprintf(stderr, "download benchmark: a run failed (curl %d, ours %d)\n", curl_ok, ours_ok);
    return 1;
  }
  std::printf("download of 1 GiB from loopback, verified (medians of 7 rounds)\n");
  std::printf("  download_files     %.3f s  processor %.3f s\n", times.ours, times.cpu_ours);
  std::printf("  curl -o            %.3f s  processor %.3f s\n", times.reference, times.cpu_reference);
  std::printf("  time ratio         %.2f (goal: at most 1.15)\n", times.ratio);
  // Server, transfer and hashing share the machine's cores. When other work keeps
  // them busy, time follows processor time, and the hashing alone adds this much.
  std::printf("  sha256 in memory   %.3f s\n", hash_seconds);
  std::printf("  processor ratio    %.2f\n", times.cpu_ours / times.cpu_reference);
  return 0;
}
