#pragma once
// Runtime archives for tests and benchmarks: tar streams in one Zstandard frame,
// written member by member so even a large fixture never sits in memory. Also the
// stand-in Wine of tools/standin_runtime, as archive members or installed directly.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ember::test {

struct TarMember {
  enum class Kind { File, Directory, Symlink, Hardlink, CharDevice, Fifo };
  Kind kind = Kind::File;
  std::string path;
  std::string data;  // a file's content, or a link's target
  mode_t mode = 0644;
  std::int64_t mtime = 1'700'000'000;
};

// Writes members into a tar stream compressed as exactly one Zstandard frame.
class TarZstWriter {
 public:
  explicit TarZstWriter(const std::filesystem::path& archive, int level = 3);
  ~TarZstWriter();
  TarZstWriter(const TarZstWriter&) = delete;
  TarZstWriter& operator=(const TarZstWriter&) = delete;

  void add(const TarMember& member);
  // Ends the tar stream and the frame; throws when the file cannot be written.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

void write_tar_zst(const std::filesystem::path& archive, const std::vector<TarMember>& members,
                   int level = 3);

// The bare tar stream of the members, with or without its end-of-archive blocks,
// and bytes as one Zstandard frame: for archives cut into several frames.
std::string tar_stream(const std::vector<TarMember>& members, bool with_end_blocks = true);
std::string zstd_frame(std::string_view bytes, int level = 3);

// Ways the stand-in Wine can misbehave.
enum class WineVariant {
  Working,
  CapitalisedVersion,      // "--version" prints "Wine-9.0 (Staging)"
  VersionFails,            // "--version" exits 1 with a message on standard error
  BootWithoutRegistry,     // "wineboot -i" leaves no system.reg
  BootFailsWithRegistry,   // "wineboot -i" exits 1 but leaves system.reg
  BootKilled,              // "wineboot -i" dies of SIGKILL
  VersionHangs,            // "--version" never ends
  BootHangs,               // "wineboot -i" never ends, nor does a helper it started (its
                           // pid in <prefix>/wineboot-helper.pid)
  ServerWaitHangs,         // "wineserver -w" never ends (its pid in <prefix>/wineserver.pid)
  BootKilledWithRegistry,  // "wineboot -i" writes the registry and Windows folder, starts a
                           // server in a session of its own (its pid in
                           // <prefix>/session-server.pid, ended by "wineserver -k"), then
                           // dies of SIGKILL
};

// tools/standin_runtime in the source tree.
std::filesystem::path standin_runtime_source();
// A file of the stand-in runtime, e.g. "d3d9.dll", "dxvk.conf", "bin/wineserver".
std::string standin_file(std::string_view relative);

// bin/, bin/wine and bin/wineserver (mode 755), as the "wine" archive holds them.
std::vector<TarMember> standin_wine_members(WineVariant variant = WineVariant::Working);

// The same files written straight into <runtime>/wine/bin, without an archive.
void install_standin_wine(const std::filesystem::path& runtime_dir,
                          WineVariant variant = WineVariant::Working);

}  // namespace ember::test
