// An update of one large pack from the copy the player already has, over a distant
// network: a 1 GiB pack of incompressible bytes in which 20 regions changed (19
// replaced in place, one 300 KiB insertion, about 1.5 MB in all), served by nginx on
// loopback behind the tests' latency proxy (50 ms round trip unless told). The
// launcher's download (patch index, ranges, proof by SHA-256 and the rename) beside
// `zsync` updating the same file from the same old copy through the same proxy.
// Goals:
//   - bytes fetched, index included: at most 2 times the changed bytes plus 0.5 % of
//     the file, and no more than zsync's (control file included);
//   - time: at most zsync's, and at most 1.5 times the floor: a local `cp` of the
//     file plus `openssl dgst -sha256` over the copy;
//   - the result's SHA-256 equals the new file's.
// zsync speaks plain HTTP only, so both sides fetch over plain HTTP/1.1.
//
// Options: --rounds N (7), --round-trip-ms N (50), --size-mib N (1024)

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "files/download/download_files.h"
#include "files/patch/patch_file.h"
#include "files/patch/patch_index.h"
#include "files/verify/sha256.h"
#include "latency_proxy.h"
#include "net/server_paths.h"
#include "nginx_process.h"

using namespace ember;

namespace {

struct Settings {
  int rounds = 7;
  int round_trip_ms = 50;
  int size_mib = 1024;
};

bool parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    char* end = nullptr;
    const long value = std::strtol(argv[i + 1], &end, 10);
    if (*end != '\0' || value <= 0 || value > 100'000) return false;
    if (option == "--rounds")
      settings.rounds = static_cast<int>(value);
    else if (option == "--round-trip-ms")
      settings.round_trip_ms = static_cast<int>(value);
    else if (option == "--size-mib")
      settings.size_mib = static_cast<int>(value);
    else
      return false;
  }
  return argc % 2 == 1;
}

// One change, in the new file's positions: bytes the old copy holds otherwise, or
// (inserted) does not hold at all.
struct Change {
  std::uint64_t at;
  std::uint64_t length;
  bool inserted;
};

std::vector<Change> changes_for(std::uint64_t size) {
  std::vector<Change> changes;
  // 19 regions of 63 KiB spread over the file, and 300 KiB inserted in the middle.
  for (int i = 0; i < 19; ++i) {
    const std::uint64_t at = size / 20 * static_cast<std::uint64_t>(i) + 12'345 + 777u * i;
    changes.push_back({at, 63 * 1024, false});
  }
  changes.push_back({size / 20 * 19 + 54'321, 300 * 1024, true});
  return changes;
}

// Writes the new pack and the old copy derived from it, block by block.
bool make_packs(const std::filesystem::path& fresh_path, const std::filesystem::path& old_path,
                std::uint64_t size, const std::vector<Change>& changes) {
  std::ofstream fresh(fresh_path, std::ios::binary);
  std::ofstream old(old_path, std::ios::binary);
  std::string block(64u << 20, '\0');
  std::string other;
  std::uint64_t seed = 1;
  for (std::uint64_t start = 0; start < size; start += block.size()) {
    block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - start)));
    test::fill_patterned(block, seed++);
    fresh.write(block.data(), static_cast<std::streamsize>(block.size()));
    std::string stale = block;
    std::string kept;
    kept.reserve(stale.size());
    std::uint64_t position = start;
    for (const Change& change : changes) {
      const std::uint64_t end = start + block.size();
      if (change.at + change.length <= start || change.at >= end) continue;
      const std::uint64_t from = std::max(change.at, start);
      const std::uint64_t to = std::min(change.at + change.length, end);
      kept.append(stale, static_cast<std::size_t>(position - start),
                  static_cast<std::size_t>(from - position));
      if (!change.inserted) {
        other.assign(static_cast<std::size_t>(to - from), '\0');
        test::fill_patterned(other, 1000 + change.at);
        kept += other;
      }
      position = to;
    }
    kept.append(stale, static_cast<std::size_t>(position - start), std::string::npos);
    old.write(kept.data(), static_cast<std::streamsize>(kept.size()));
  }
  return static_cast<bool>(fresh) && static_cast<bool>(old);
}

// Bytes of answers nginx logged for requests whose address contains `part`.
std::uint64_t logged_bytes(const std::string& log, const std::string& part) {
  std::uint64_t total = 0;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(part) == std::string::npos) continue;
    // method uri status range bytes protocol: the bytes are the second field from the end.
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() >= 2) total += std::strtoull(words[words.size() - 2].c_str(), nullptr, 10);
  }
  return total;
}

std::string digest_of(const std::filesystem::path& file) {
  auto digest = sha256_file(file);
  return digest ? *digest : std::string();
}

bool fresh_copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::remove(to, error);
  return std::filesystem::copy_file(from, to, error) && !error;
}

// What the operator publishes: the new pack with the launcher's index beside it, and
// for the reference a second name of the pack with zsync's control file. The old copy
// the player holds lies outside the site.
struct Published {
  std::filesystem::path site;
  std::filesystem::path fresh;
  std::filesystem::path old;
  std::vector<Change> changes;
  std::uint64_t changed = 0;
  FileEntry entry;
  std::uint64_t index_size = 0;
};

// The packs, the index and the control file; on failure, what went wrong.
std::optional<std::string> publish(const std::filesystem::path& scratch, std::uint64_t size,
                                   Published& out) {
  out.site = scratch / "site";
  out.fresh = out.site / "client/files/pack.bin";
  out.old = scratch / "old.bin";
  const auto zsync_copy = out.site / "client/z/pack.bin";
  std::filesystem::create_directories(out.fresh.parent_path());
  std::filesystem::create_directories(zsync_copy.parent_path());
  out.changes = changes_for(size);
  for (const Change& change : out.changes) out.changed += change.length;
  if (!make_packs(out.fresh, out.old, size, out.changes)) return "cannot write the packs";
  std::filesystem::create_hard_link(out.fresh, zsync_copy);

  out.entry = FileEntry{"pack.bin", size, digest_of(out.fresh)};
  auto index = build_patch_index(out.fresh);
  if (!index) return index.error();
  Sha256 hash;
  hash.update(index->data(), index->size());
  out.entry.index_size = out.index_size = index->size();
  out.entry.index_sha256 = hash.finish_hex();
  test::write_file(out.site / "client/files" / server_paths::PATCH_INDEX_FOLDER / out.entry.sha256,
                   *index);
  if (!bench::run_tool({"zsyncmake", "-u", "pack.bin", "-o",
                        (out.site / "client/z/pack.bin.zsync").string(), zsync_copy.string()}))
    return "zsyncmake failed";
  return std::nullopt;
}

// The three sides of a round, each updating its own copy of the old pack through the
// proxy: the launcher, zsync, and the floor (a local `cp` of the new file plus
// `openssl dgst -sha256` over the copy: the new file has to be written and proven).
class Contenders {
 public:
  Contenders(const Published& published, const std::filesystem::path& scratch,
             const test::NginxProcess& nginx, std::string base)
      : published_(published),
        game_(scratch / "game"),
        zdir_(scratch / "zsync"),
        floor_copy_(scratch / "floor.bin"),
        nginx_(nginx),
        base_(std::move(base)) {
    std::filesystem::create_directories(game_);
    std::filesystem::create_directories(zdir_);
  }

  bench::Side ours() {
    return {[this] {
              start_from_old(game_, {"pack.bin.part", ".launcher-state.json"}, "pack.bin");
            },
            [this] {
              const ApiClient client = make_client(base_);
              note(download_files(client, server_paths::GAME_FILES, game_, {published_.entry},
                                  silent_reporter())
                       .ok());
            },
            [this] { ours_bytes = end_run("/client/files/", game_ / "pack.bin"); }};
  }

  bench::Side zsync() {
    return {[this] {
              start_from_old(zdir_, {"pack.bin", "pack.bin.zs-old"}, "old.bin");
            },
            [this] {
              note(bench::run_tool({"zsync", "-q", "-i", (zdir_ / "old.bin").string(), "-o",
                                    (zdir_ / "pack.bin").string(),
                                    base_ + "/client/z/pack.bin.zsync"}));
            },
            [this] { zsync_bytes = end_run("/client/z/", zdir_ / "pack.bin"); }};
  }

  bench::Side floor() {
    return {[this] { std::filesystem::remove(floor_copy_); },
            [this] {
              note(bench::run_tool({"cp", published_.fresh.string(), floor_copy_.string()}) &&
                   bench::run_tool({"openssl", "dgst", "-sha256", floor_copy_.string()}));
            },
            {}};
  }

  // False once any run failed or ended with the wrong file.
  bool all_right() const { return ok_; }

  std::uint64_t ours_bytes = 0;
  std::uint64_t zsync_bytes = 0;

 private:
  void note(bool ran_right) { ok_ = ok_ && ran_right; }

  // Removes what the last run left in `folder`, puts the old copy there as `name`, and
  // marks where this run's requests start in nginx's log.
  void start_from_old(const std::filesystem::path& folder,
                      std::initializer_list<const char*> leftovers, const char* name) {
    for (const char* leftover : leftovers) std::filesystem::remove(folder / leftover);
    note(fresh_copy(published_.old, folder / name));
    log_before_ = nginx_.access_log().size();
  }

  // Notes whether `result` is the new pack; the bytes of this run's answers whose
  // address holds `part`.
  std::uint64_t end_run(const char* part, const std::filesystem::path& result) {
    note(digest_of(result) == published_.entry.sha256);
    return logged_bytes(nginx_.access_log().substr(log_before_), part);
  }

  const Published& published_;
  const std::filesystem::path game_;
  const std::filesystem::path zdir_;
  const std::filesystem::path floor_copy_;
  const test::NginxProcess& nginx_;
  const std::string base_;
  std::size_t log_before_ = 0;
  bool ok_ = true;
};

// Every side's times, and the launcher's ratios to zsync and to the floor.
struct Rounds {
  bench::Series wall[3];
  bench::Series cpu[3];
  bench::Series to_zsync;
  bench::Series to_floor;
};

// Writes `bytes` into `file` and removes it, so that much memory has just been given
// up when a side starts. On a virtual machine whose host takes back memory that
// stays free for a few seconds, a side that has to take such pages pays a fault in
// the host for each: the same 1 GiB copy then cost up to twenty times its system
// time, on whichever side the rounds' order left without pages freed just before.
void free_fresh_pages(const std::filesystem::path& file, std::uint64_t bytes) {
  {
    std::ofstream out(file, std::ios::binary);
    const std::string zeros(16u << 20, '\0');
    for (std::uint64_t written = 0; written < bytes; written += zeros.size())
      out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  std::error_code error;
  std::filesystem::remove(file, error);
}

// The sides' order turns from round to round, and each round's ratios compare
// neighbours in time, so a change of the machine's load disturbs them least. Each
// side starts with its own output written out and as much memory just freed as the
// pack takes.
Rounds run_rounds(const bench::Side* const (&sides)[3], int count,
                  const std::filesystem::path& scratch, std::uint64_t pack_size) {
  Rounds rounds;
  for (int round = 0; round < count; ++round) {
    for (int turn = 0; turn < 3; ++turn) {
      const int side = (round + turn) % 3;
      if (sides[side]->prepare) sides[side]->prepare();
      ::sync();
      free_fresh_pages(scratch / "freed.bin", pack_size + (64u << 20));
      const double cpu_before = bench::cpu_seconds();
      rounds.wall[side].values.push_back(bench::seconds_of(sides[side]->work));
      if (sides[side]->follow) sides[side]->follow();
      rounds.cpu[side].values.push_back(bench::cpu_seconds() - cpu_before);
    }
    rounds.to_zsync.values.push_back(rounds.wall[0].values.back() / rounds.wall[1].values.back());
    rounds.to_floor.values.push_back(rounds.wall[0].values.back() / rounds.wall[2].values.back());
  }
  return rounds;
}

void report(const Settings& settings, const Published& published, const Contenders& sides,
            const Rounds& rounds) {
  const double size = static_cast<double>(published.entry.size);
  const double budget = 2.0 * static_cast<double>(published.changed) + 0.005 * size;
  std::printf(
      "update of a %d MiB pack, %.2f MB changed in %zu regions, at %d ms round trip, "
      "nginx over HTTP/1.1\n",
      settings.size_mib, static_cast<double>(published.changed) / 1e6, published.changes.size(),
      settings.round_trip_ms);
  std::printf("  bytes fetched: launcher %.2f MB (index %.2f MB), zsync %.2f MB\n",
              static_cast<double>(sides.ours_bytes) / 1e6,
              static_cast<double>(published.index_size) / 1e6,
              static_cast<double>(sides.zsync_bytes) / 1e6);
  std::printf(
      "  bytes goal: at most %.2f MB and at most zsync's: %s\n", budget / 1e6,
      static_cast<double>(sides.ours_bytes) <= budget && sides.ours_bytes <= sides.zsync_bytes
          ? "met"
          : "MISSED");
  bench::print_series("launcher", rounds.wall[0]);
  bench::print_series("zsync", rounds.wall[1]);
  bench::print_series("cp + openssl dgst", rounds.wall[2]);
  bench::print_series("time ratio to zsync", rounds.to_zsync, "x", 1.0, " (goal: at most 1.00)");
  bench::print_series("time ratio to floor", rounds.to_floor, "x", 1.0, " (goal: at most 1.50)");
  bench::print_series("processor, launcher", rounds.cpu[0]);
  bench::print_series("processor, zsync", rounds.cpu[1]);
  bench::print_series("processor, floor", rounds.cpu[2]);
  std::printf("  result's SHA-256 equals the new file's: yes (both sides)\n");
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parse(argc, argv, settings)) {
    std::fprintf(stderr, "usage: %s [--rounds N] [--round-trip-ms N] [--size-mib N]\n", argv[0]);
    return 2;
  }
  test::TempDir scratch;
  Published published;
  if (const auto failure =
          publish(scratch.path(), static_cast<std::uint64_t>(settings.size_mib) << 20, published)) {
    std::fprintf(stderr, "patch benchmark: %s\n", failure->c_str());
    return 1;
  }

  test::NginxProcess nginx(scratch.path() / "nginx", published.site, "127.0.0.1:9");
  test::LatencyProxy proxy(nginx.port(), std::chrono::milliseconds(settings.round_trip_ms));
  if (!nginx.started() || !proxy.started()) {
    std::fprintf(stderr, "patch benchmark: nginx or the proxy did not start\n%s",
                 nginx.error_log().c_str());
    return 1;
  }

  Contenders contenders(published, scratch.path(), nginx, proxy.url());
  const bench::Side ours = contenders.ours();
  const bench::Side zsync = contenders.zsync();
  const bench::Side floor = contenders.floor();
  const Rounds rounds =
      run_rounds({&ours, &zsync, &floor}, settings.rounds, scratch.path(), published.entry.size);
  if (!contenders.all_right()) {
    std::fprintf(stderr, "patch benchmark: a run failed or ended with the wrong file\n");
    return 1;
  }
  report(settings, published, contenders, rounds);
  return 0;
}
