// First install of many small files (1 to 16 KiB) from nginx on loopback, with the
// verification before it and the launcher state, against curl fetching the
// same URLs one after the other over one connection (`curl -K` with a config of
// url/output pairs). Goal for 20,000 files: at most 2 times curl's time; 50,000 files
// are measured too, for scale: the cost per file must not grow with their number.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "files/download/download_files.h"
#include "files/verify/check_files.h"
#include "files/verify/sha256.h"
#include "nginx_process.h"
#include "small_file_site.h"

using namespace ember;

namespace {

constexpr int ROUNDS = 7;

struct Figures {
  bench::Times times;
  bool ok = true;
};

Figures compare_installs(const std::string& base, const std::vector<FileEntry>& files,
                         const std::filesystem::path& scratch) {
  const auto game = scratch / "game";
  const auto fetched = scratch / "curl";
  const auto config = scratch / "curl.config";
  {
    std::ofstream out(config);
    out << "silent\nfail\ncreate-dirs\n";
    for (const FileEntry& entry : files) {
      out << "url = \"" << base << "/client/files/" << entry.path << "\"\n"
          << "output = \"" << (fetched / entry.path).string() << "\"\n";
    }
  }
  const ApiClient client = make_client(base);

  Figures figures;
  figures.times = bench::compare(
      ROUNDS,
      {[&] {
         std::filesystem::remove_all(game);
         std::filesystem::create_directories(game);
       },
       [&] {
         auto missing = check_files(game, files, silent_reporter());
         if (!missing || missing->size() != files.size()) {
           figures.ok = false;
           return;
         }
         figures.ok =
             download_files(client, "/client/files", game, *missing, silent_reporter()).ok() &&
             figures.ok;
       },
       {}},
      {[&] { std::filesystem::remove_all(fetched); },
       [&] {
         figures.ok = bench::run_tool({"curl", "-K", config.string()}) && figures.ok;
       },
       {}});
  figures.ok = figures.ok && bench::both_installed(files, game, fetched);
  return figures;
}

}  // namespace

int main() {
  test::TempDir scratch;
  const auto site = scratch.path() / "site";
  constexpr int MOST = 50'000;
  const std::vector<FileEntry> all = bench::make_small_file_site(site, MOST);

  // Nothing is passed on to an account server here; the upstream is never asked.
  test::NginxProcess nginx(scratch.path() / "nginx", site, "127.0.0.1:9");
  if (!nginx.started()) {
    std::fprintf(stderr, "first install benchmark: nginx did not start\n%s",
                 nginx.error_log().c_str());
    return 1;
  }
  int status = 0;
  for (const int count : {20'000, MOST}) {
    const std::vector<FileEntry> files(all.begin(), all.begin() + count);
    test::TempDir work;
    const Figures figures = compare_installs(nginx.url(), files, work.path());
    if (!figures.ok) {
      std::fprintf(stderr, "first install benchmark: a run of %d files failed\n", count);
      status = 1;
      continue;
    }
    std::printf("first install of %d files of 1 to 16 KiB from nginx, verified and recorded%s\n",
                count, count == MOST ? " (for scale)" : "");
    bench::print_series("check + download", figures.times.ours);
    bench::print_series("curl -K", figures.times.reference);
    bench::print_series("time ratio", figures.times.ratio, "x", 1.0,
                        count == MOST ? "" : " (goal: at most 2.00)");
    bench::print_series("processor, launcher", figures.times.cpu_ours);
    bench::print_series("processor, curl", figures.times.cpu_reference);
    std::printf("  per file: launcher %.1f us, curl %.1f us\n",
                figures.times.ours.median() / count * 1e6,
                figures.times.reference.median() / count * 1e6);
  }
  return status;
}
