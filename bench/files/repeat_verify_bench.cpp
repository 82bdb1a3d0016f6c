// Repeat verification of 50,000 small files that the record already knows, against
// a bare stat pass over the same files. Goal: at most 2 times its time.

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "files/verify/check_files.h"
#include "files/verify/sha256.h"

using namespace ember;

int main() {
  test::TempDir scratch;
  const auto dir = scratch.path() / "game";
  constexpr int COUNT = 50'000;

  std::vector<FileEntry> files;
  std::vector<std::string> paths;
  std::string content;
  for (int i = 0; i < COUNT; ++i) {
    // Sizes run from 64 to 1,024 bytes in steps of 64 and repeat every 16 files; file 17, for
    // example, gets 64 + 1 × 64 = 128 bytes.
    content.assign(64 + (i % 16) * 64, '\0');
    test::fill_patterned(content, static_cast<std::uint64_t>(i) + 1);
    const std::string name =
        "data/" + std::to_string(i % 100) + "/file-" + std::to_string(i) + ".bin";
    test::write_file(dir / name, content);
    Sha256 hash;
    hash.update(content.data(), content.size());
    files.push_back(FileEntry{name, content.size(), hash.finish_hex()});
    // The full paths are built once here, so the timed stat pass spends nothing on joining paths.
    paths.push_back((dir / name).string());
  }
  // The first run hashes everything and writes the record; the timed ones trust it.
  auto first = check_files(dir, files, silent_reporter());
  // An empty result means every listed file matched; anything listed, or an error, leaves no
  // record worth timing.
  if (!first || !first->empty()) {
    std::fprintf(stderr, "repeat verification benchmark: the first run failed\n");
    return 1;
  }

  std::size_t present = 0;
  // Starting at 1 means the check below fails unless a timed verification ran and listed nothing;
  // an error result also sets 1.
  std::size_t listed = 1;
  constexpr int ROUNDS = 11;
  const bench::Times times = bench::compare(ROUNDS,
                                            {[] {},
                                             [&] {
                                               auto result =
                                                   check_files(dir, files, silent_reporter());
                                               listed = result ? result->size() : 1;
                                             },
                                             {}},
                                            {[] {},
                                             [&] {
                                               // This is reset on each round, so only the last
                                               // round's count is checked against the number of
                                               // paths.
                                               present = 0;
                                               struct stat info {};
                                               for (const std::string& path : paths)
                                                 if (::stat(path.c_str(), &info) == 0) ++present;
                                             },
                                             {}});
  // A time ratio means nothing unless both sides saw every file and verification found nothing to
  // fetch.
  if (present != paths.size() || listed != 0) {
    std::fprintf(stderr, "repeat verification benchmark: a run failed\n");
    return 1;
  }

  std::printf("repeat verification: %d small files (medians of %d rounds)\n", COUNT, ROUNDS);
  bench::print_series("check_files", times.ours, "ms", 1000);
  bench::print_series("bare stat pass", times.reference, "ms", 1000);
  bench::print_series("time ratio", times.ratio, "x", 1.0, " (goal: at most 2.00)");
  return 0;
}
