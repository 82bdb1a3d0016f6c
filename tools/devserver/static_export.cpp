#include "static_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "atomic_file.h"
#include "base/full_write.h"
#include "base/small_file.h"
#include "base/system_error_text.h"
#include "file_digests.h"
#include "files/verify/sha256.h"
#include "game_service.h"
#include "metadata_publisher.h"
#include "net/server_paths.h"
#include "published_folder.h"
#include "request_log.h"
#include "safe_path.h"

namespace ember::devserver {
namespace {

// Copies `source` into a new side file: whatever is under the side name goes first
// and is never written through (a link into another file, a FIFO that would block).
std::error_code copy_to_side_file(const std::filesystem::path& source,
                                  const std::filesystem::path& side) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!in.valid()) return last_system_error();
  std::error_code error;
  UniqueFd out = create_side_file(side, 0644, error);
  if (!out.valid()) return error;
  // The umask of whoever runs the export does not decide who may read a static site.
  if (::fchmod(out.get(), 0644) != 0) return last_system_error();
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_system_error();
    if (n == 0) break;
    if ((error = write_all(out.get(), std::string_view(buffer, static_cast<std::size_t>(n)))))
      return error;
  }
  if (!out.close()) return last_system_error();
  return {};
}

// The folders of the exported tree: like any static site's, open to everyone (0755),
// whatever the umask, and also when an earlier export left them otherwise.
class PublicFolders {
 public:
  // `top` as resolved_path gives it.
  explicit PublicFolders(std::filesystem::path top)
      : top_(top.has_filename() ? std::move(top) : top.parent_path()) {}

  const std::filesystem::path& top() const { return top_; }

  // Makes `folder` (the top or a folder under it) and every folder between; only these
  // are opened to everyone, never a folder above the top.
  Outcome make(const std::filesystem::path& folder) {
    if (ready_.contains(folder)) return {};
    std::error_code ec;
    if (folder == top_) {
      std::filesystem::create_directories(folder, ec);
    } else {
      if (folder.parent_path() == folder)
        return Failure{ErrorCode::Internal, "the export went outside " + top_.string()};
      if (auto parent = make(folder.parent_path()); !parent) return parent;
      std::filesystem::create_directory(folder, ec);
    }
    if (ec) return Failure::of_system(ec, "cannot create " + folder.string() + ": " + ec.message());
    if (::chmod(folder.c_str(), 0755) != 0) {
      ec = last_system_error();
      return Failure::of_system(
          ec, "cannot open " + folder.string() + " to everyone: " + system_error_text(ec));
    }
    ready_.insert(folder);
    return {};
  }

 private:
  std::filesystem::path top_;
  std::set<std::filesystem::path> ready_;
};

// Copies `source` to `target` through a side file, readable by everyone.
Outcome copy_public_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::filesystem::path side = target;
  side += ".tmp";
  std::error_code ec;
  if ((ec = copy_to_side_file(source, side)))
    return Failure::of_system(ec, "cannot write " + side.string() + ": " + system_error_text(ec));
  std::filesystem::rename(side, target, ec);
  if (ec) return Failure::of_system(ec, "cannot replace " + target.string() + ": " + ec.message());
  return {};
}

// Returns the list's text as written, for the signed targets.
Result<std::string> export_folder(PublishedFolder& folder, const std::filesystem::path& base,
                                  PublicFolders& folders) {
  namespace fs = std::filesystem;
  auto list = folder.list();
  if (!list) return list.failure();
  std::error_code ec;
  for (const auto& entry : (*list)["files"]) {
    std::string name = entry["path"].get<std::string>();
    fs::path target = base / "files" / name;
    if (auto made = folders.make(target.parent_path()); !made) return made.failure();
    fs::path side = target;
    side += ".tmp";
    if ((ec = copy_to_side_file(folder.root() / name, side)))
      return Failure::of_system(ec, "cannot write " + side.string() + ": " + system_error_text(ec));
    // A file changed between the scan and the copy would be published under a digest
    // it does not have, and every launcher would fetch it four times and give up.
    auto copied = sha256_file(side);
    if (!copied || *copied != entry["sha256"].get<std::string>()) {
      fs::remove(side, ec);
      return Failure{ErrorCode::FileSystem,
                     name + " changed while it was being exported; run the export again"};
    }
    fs::rename(side, target, ec);
    if (ec)
      return Failure::of_system(ec, "cannot replace " + target.string() + ": " + ec.message());
    // A large file's patch index goes beside the files under its digest; a static
    // server then serves it like any file.
    if (entry.contains("index_sha256")) {
      const std::string digest = entry["sha256"].get<std::string>();
      const auto stored = folder.indexes().stored(digest);
      if (!stored)
        return Failure{ErrorCode::FileSystem, "the patch index of " + name + " went missing"};
      const fs::path index = base / "files" / server_paths::PATCH_INDEX_FOLDER / digest;
      if (auto made = folders.make(index.parent_path()); !made) return made.failure();
      if (auto copied_index = copy_public_file(*stored, index); !copied_index)
        return copied_index.failure();
    }
  }
  std::string text = published_text(*list);
  if (auto written = write_public_file(base / "manifest.json", text); !written)
    return written.failure();
  return text;
}

}  // namespace

Outcome export_static_tree(const ServerOptions& options, const std::filesystem::path& out_dir) {
  ServerOptions published = options;
  published.generate_lists = out_dir;
  if (auto apart = check_keys_folder_apart(published); !apart) return apart;
  std::error_code ec;
  std::filesystem::create_directories(options.data_dir, ec);
  if (ec)
    return Failure::of_system(ec,
                              "cannot create " + options.data_dir.string() + ": " + ec.message());
  if (!options.game_dir && !options.runtime_dir) {
    return Failure{ErrorCode::InvalidInput, "--generate-lists needs --game and/or --runtime"};
  }
  auto warn = [](const std::string& line) { write_log_line("warning: " + line); };
  PublicFolders folders(resolved_path(out_dir));
  const std::filesystem::path& top = folders.top();
  Targets targets;
  if (auto runtime = published_runtime(options, warn)) {
    std::filesystem::path base = top / std::string(server_paths::RUNTIME_FOLDER).substr(1);
    if (auto made = folders.make(base); !made) return made;
    auto text = export_folder(*runtime, base, folders);
    if (!text) return text.failure();
    targets[std::string(server_paths::RUNTIME_LIST).substr(1)] = std::move(*text);
  }
  if (auto game = published_game(options, warn)) {
    std::filesystem::path base = top / std::string(server_paths::GAME_FOLDER).substr(1);
    if (auto made = folders.make(base); !made) return made;
    auto text = export_folder(*game, base, folders);
    if (!text) return text.failure();
    targets[std::string(server_paths::GAME_LIST).substr(1)] = std::move(*text);
  }
  // The metadata goes last: it names the lists, which are in place by now.
  if (!options.signing_keys) return {};
  auto publisher = MetadataPublisher::open(*options.signing_keys, options.data_dir);
  if (!publisher) return publisher.failure();
  const std::filesystem::path metadata = top / std::string(server_paths::METADATA_FOLDER).substr(1);
  if (auto made = folders.make(metadata); !made) return made;
  return (*publisher)->write_tree(metadata, targets, Clock::now());
}

}  // namespace ember::devserver
