// The check for list entries that would share a file, over a 100,000-entry game list,
// against `sort -u` over the same names (the shell's way to find a name listed twice,
// which does less: no side files, no folders, no respelt names). Goal: at most its time.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "files/list/list_collisions.h"

using namespace ember;

int main() {
  test::TempDir scratch;
  constexpr int COUNT = 100'000;

  std::vector<FileEntry> files;
  std::ofstream names(scratch.path() / "names.txt");
  for (int i = 0; i < COUNT; ++i) {
    const std::string name = "data/" + std::to_string(i % 100) + "/" + std::to_string(i % 7) +
                             "/file-" + std::to_string(i) + ".bin";
    files.push_back(FileEntry{name, 1, std::string(64, 'a')});
    names << name << '\n';
  }
  names.close();

  bool clean = true;
  bool sorted = true;
  constexpr int ROUNDS = 11;
  const bench::Times times = bench::compare(
      ROUNDS, {[] {}, [&] { clean = clean && !find_shared_file(files); }, {}},
      {[] {},
       [&] {
         sorted = sorted && bench::run_tool({"sort", "-u", (scratch / "names.txt").string()});
       },
       {}});
  if (!clean || !sorted) {
    std::fprintf(stderr, "list check benchmark: a run failed\n");
    return 1;
  }

  std::printf("list check: %d entries (medians of %d rounds)\n", COUNT, ROUNDS);
  bench::print_series("find_shared_file", times.ours, "ms", 1000);
  bench::print_series("sort -u", times.reference, "ms", 1000);
  bench::print_series("time ratio", times.ratio, "x", 1.0, " (goal: at most 1.00)");
  return 0;
}
