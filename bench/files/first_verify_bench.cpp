// First verification (no record yet) of about 1 GiB in files of mixed sizes, against
// `openssl dgst -sha256` over the same files (one process, one core). Goal on a
// machine with two cores: at least 1.6 times its throughput, as verification hashes
// on every core.

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "files/state/launcher_state.h"
#include "files/verify/check_files.h"

using namespace ember;

int main() {
  test::TempDir scratch;
  const auto dir = scratch.path() / "game";
  struct Group {
    int count;
    std::size_t size;
  };
  const Group groups[] = {
      {2, 192u << 20}, {8, 32u << 20}, {64, 4u << 20}, {512, 256u << 10}, {4096, 8u << 10}};

  std::vector<FileEntry> files;
  std::uint64_t bytes = 0;
  std::uint64_t seed = 1;
  for (const Group& group : groups) {
    std::string content(group.size, '\0');
    for (int i = 0; i < group.count; ++i) {
      test::fill_patterned(content, seed++);
      const std::string name =
          "data/" + std::to_string(group.size) + "/" + std::to_string(i) + ".bin";
      test::write_file(dir / name, content);
      // The listed digests do not matter here: every file is hashed either way.
      files.push_back(FileEntry{name, group.size, std::string(64, '0')});
      bytes += group.size;
    }
  }

  std::vector<std::string> openssl = {"openssl", "dgst", "-sha256"};
  for (const FileEntry& entry : files) openssl.push_back((dir / entry.path).string());
  const auto forget = [&] { std::filesystem::remove(dir / STATE_FILE_NAME); };

  bool tool_ok = true;
  std::size_t listed = 0;
  constexpr int ROUNDS = 7;
  const bench::Times times =
      bench::compare(ROUNDS,
                     {forget,
                      [&] {
                        auto result = check_files(dir, files, silent_reporter());
                        listed = result ? result->size() : 0;
                      },
                      {}},
                     {[] {}, [&] { tool_ok = bench::run_tool(openssl) && tool_ok; }, {}});
  if (!tool_ok || listed != files.size()) {
    std::fprintf(stderr, "first verification benchmark: a run failed\n");
    return 1;
  }

  const double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf("first verification: %zu files, %.0f MiB, %u cores (medians of %d rounds)\n",
              files.size(), mib, std::thread::hardware_concurrency(), ROUNDS);
  bench::print_series("check_files", times.ours);
  bench::print_series("openssl dgst", times.reference);
  std::printf("  check_files          %.0f MiB/s\n", mib / times.ours.median());
  std::printf("  openssl dgst         %.0f MiB/s\n", mib / times.reference.median());
  // Throughput is the inverse of time.
  bench::Series throughput;
  for (const double ratio : times.ratio.values) throughput.values.push_back(1.0 / ratio);
  bench::print_series("throughput ratio", throughput, "x", 1.0, " (goal: at least 1.60)");
  return 0;
}
