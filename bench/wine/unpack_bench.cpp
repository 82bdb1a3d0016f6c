// Unpacking a runtime archive of more than 256 MiB against `tar -I zstd -xf` of the
// same archive. Goal: at most 1.1 times its time.
//
// Each round writes some 300 MiB. Without a sync before each timed run, the writeback
// of one round's dirty pages fell into the next round's time, and the ratio swung from
// 0.7 to 1.7 between runs on a quiet machine.

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "base/process.h"
#include "bench_support.h"
#include "runtime_builder.h"
#include "temp_dir.h"
#include "wine/unpack_runtime_archive.h"

using namespace ember;
namespace fs = std::filesystem;

namespace {

// Content that compresses about as well as a Wine build does (roughly two to one):
// stretches of random bytes between stretches of repeated text.
void fill(std::string& content, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  static const std::string text =
      "MZ.This program cannot be run in DOS mode. kernel32.dll ntdll.dll ";
  for (std::size_t i = 0; i < content.size(); i += 8) {
    std::uint64_t value = generator();
    bool random_stretch = (i / 4096) % 2 == 0;
    for (std::size_t j = 0; j < 8 && i + j < content.size(); ++j)
      content[i + j] =
          random_stretch ? static_cast<char>(value >> (8 * j)) : text[(i + j) % text.size()];
  }
}

std::uintmax_t bytes_under(const fs::path& dir) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

}  // namespace

int main() {
  test::TempDir scratch;
  const fs::path archive = scratch / "wine-bench.tar.zst";
  {
    test::TarZstWriter writer(archive, 3);
    writer.add({test::TarMember::Kind::Directory, "bin", "", 0755});
    for (const auto& member : test::standin_wine_members()) writer.add(member);
    struct Group {
      int count;
      std::size_t size;
    };
    const Group groups[] = {{4, 48u << 20}, {24, 8u << 20}, {128, 1u << 20}, {2048, 32u << 10}};
    std::uint64_t seed = 1;
    for (const Group& group : groups) {
      std::string content(group.size, '\0');
      for (int i = 0; i < group.count; ++i) {
        fill(content, seed++);
        writer.add({test::TarMember::Kind::File,
                    "lib/wine/" + std::to_string(group.size) + "/" + std::to_string(i) + ".dll",
                    content, 0644});
      }
    }
    writer.finish();
  }
  const double archive_mib = static_cast<double>(fs::file_size(archive)) / (1 << 20);

  const fs::path ours_dir = scratch / "runtime" / "wine";
  const fs::path tar_dir = scratch / "tar-out";
  fs::create_directories(ours_dir.parent_path());

  bool ours_ok = true;
  bool tar_ok = true;
  Command tar;
  tar.program = "/usr/bin/tar";
  tar.args = {"-I", "zstd", "-xf", archive.string(), "-C", tar_dir.string()};
  tar.environment = environment_of_this_process();
  constexpr int ROUNDS = 7;
  const bench::Times times = bench::compare(
      ROUNDS,
      {[&] { fs::remove_all(ours_dir); },
       [&] {
         ours_ok = unpack_runtime_archive(archive, ours_dir, silent_reporter()).ok() && ours_ok;
       },
       {}},
      {[&] {
         fs::remove_all(tar_dir);
         fs::create_directories(tar_dir);
       },
       [&] {
         auto finished = run_to_end(tar);
         tar_ok = finished && finished->status.success() && tar_ok;
       },
       {}});

  // Both must have written the same tree, or the comparison means nothing.
  if (!ours_ok || !tar_ok || bytes_under(ours_dir) != bytes_under(tar_dir)) {
    std::fprintf(stderr, "unpack benchmark: a run failed\n");
    return 1;
  }
  std::printf("runtime unpack: archive of %.0f MiB (%d rounds)\n", archive_mib, ROUNDS);
  bench::print_series("unpack_runtime_archive", times.ours);
  bench::print_series("tar -I zstd -xf", times.reference);
  bench::print_series("time ratio", times.ratio, "x", 1.0, " (goal: at most 1.10)");
  return 0;
}
