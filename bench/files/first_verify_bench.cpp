// First verification (no record yet) of about 1 GiB in files of mixed sizes, against
// `openssl dgst -sha256` over the same files. Goal: at least 0.9 of its throughput.

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "files/check_files.h"
#include "files/launcher_state.h"

using namespace ember;

int main() {
  bench::ScratchDir scratch;
  const auto dir = scratch.path() / "game";
  struct Group {
    int count;
    std::size_t size;
  };
  const Group groups[] = {{2, 192u << 20}, {8, 32u << 20}, {64, 4u << 20}, {512, 256u << 10}, {4096, 8u << 10}};

  std::vector<FileEntry> files;
  std::uint64_t bytes = 0;
  std::uint64_t seed = 1;
  for (const Group& group : groups) {
    std::string content(group.size, '\0');
    for (int i = 0; i < group.count; ++i) {
      bench::fill(content, seed++);
      const std::string name = "data/" + std::to_string(group.size) + "/" + std::to_string(i) + ".bin";
      bench::write_whole(dir / name, content);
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
  const bench::Times times = bench::compare(
      5,
      {forget,
       [&] {
         auto result = check_files(dir, files, silent_reporter());
         listed = result ? result->size() : 0;
       }},
      {[] {}, [&] { tool_ok = bench::run_tool(openssl) && tool_ok; }});
  if (!tool_ok || listed != files.size()) {
    std::fprintf(stderr, "first verification benchmark: a run failed\n");
    return 1;
  }

  const double mib = static_cast<double>(bytes) / (1 << 20);
  std::printf("first verification: %zu files, %.0f MiB (medians of 5 rounds)\n", files.size(), mib);
  std::printf("  check_files        %.3f s  %.0f MiB/s\n", times.ours, mib / times.ours);
  std::printf("  openssl dgst       %.3f s  %.0f MiB/s\n", times.reference, mib / times.reference);
  // Throughput is the inverse of time, and the median of an odd count of inverses is
  // the inverse of the median.
  std::printf("  throughput ratio   %.2f (goal: at least 0.90)\n", 1.0 / times.ratio);
  return 0;
}
