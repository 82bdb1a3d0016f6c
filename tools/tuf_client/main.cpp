// emberfallow-tuf: refreshes signed metadata and downloads checked targets from the
// command line.
//
//   emberfallow-tuf --metadata-dir DIR init ROOT
//   emberfallow-tuf --metadata-dir DIR --metadata-url URL refresh
//   emberfallow-tuf --metadata-dir DIR --metadata-url URL --target-name NAME [...]
//                   --target-base-url URL --target-dir DIR download
//
// Exit status 0 when everything asked for succeeded, 1 otherwise (2 for bad usage).

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "base/small_file.h"
#include "curl_fetch.h"
#include "trust/role_file_name.h"
#include "trust/trusted_files.h"
#include "trust/updater.h"

namespace {

using namespace ember;

// Filled by parse; root_file is set only by init, and the target fields are required only for
// download.
struct Options {
  std::filesystem::path metadata_dir;
  std::string metadata_url;
  std::vector<std::string> target_names;
  std::string target_base_url;
  std::filesystem::path target_dir;
  std::string command;
  std::string root_file;
};

constexpr const char* kUsage =
    "usage: emberfallow-tuf --metadata-dir DIR init ROOT\n"
    "       emberfallow-tuf --metadata-dir DIR --metadata-url URL refresh\n"
    "       emberfallow-tuf --metadata-dir DIR --metadata-url URL --target-name NAME...\n"
    "                       --target-base-url URL --target-dir DIR download\n";

// Flags may come in any order, with the command word among them. An unknown word, a flag with no
// value after it, or a second command makes parsing fail. A repeated flag keeps its last value,
// except --target-name, which collects each one.
bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--metadata-dir" && has_value) {
      options.metadata_dir = argv[++i];
    } else if (arg == "--metadata-url" && has_value) {
      options.metadata_url = argv[++i];
    } else if (arg == "--target-name" && has_value) {
      options.target_names.emplace_back(argv[++i]);
    } else if (arg == "--target-base-url" && has_value) {
      options.target_base_url = argv[++i];
    } else if (arg == "--target-dir" && has_value) {
      options.target_dir = argv[++i];
    } else if (arg == "init" && has_value && options.command.empty()) {
      options.command = "init";
      options.root_file = argv[++i];
    } else if ((arg == "refresh" || arg == "download") && options.command.empty()) {
      options.command = arg;
    } else {
      return false;
    }
  }
  // After the loop: every command needs the metadata folder, refresh and download also a metadata
  // URL, and download its three target settings.
  if (options.metadata_dir.empty() || options.command.empty()) return false;
  if (options.command != "init" && options.metadata_url.empty()) return false;
  if (options.command == "download" &&
      (options.target_names.empty() || options.target_base_url.empty() ||
       options.target_dir.empty())) {
    return false;
  }
  return true;
}

std::string with_slash(std::string url) {
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

int report(const Failure& failure) {
  std::fprintf(stderr, "emberfallow-tuf: %s\n", failure.message.c_str());
  return 1;
}

// Installs ROOT, read up to the root size limit, as the trusted root in the metadata folder;
// nothing is fetched.
int init(const Options& options) {
  auto root = read_small_file(options.root_file, trust::kMaxRootBytes);
  if (!root) {
    std::fprintf(stderr, "emberfallow-tuf: %s cannot be read: %s\n", options.root_file.c_str(),
                 root.error().message().c_str());
    return 1;
  }
  if (auto installed = trust::install_root(options.metadata_dir, *root); !installed) {
    return report(installed.failure());
  }
  return 0;
}

// One target: kept when the copy already in the folder matches, fetched otherwise.
Outcome download_one(trust::Updater& updater, const Options& options, const std::string& name) {
  auto target = updater.find_target(name);
  if (!target) return target.failure();
  // The local copy is named by the percent-encoded target name, inside target_dir.
  const std::filesystem::path local = options.target_dir / trust::percent_encoded(name);
  // A local copy that cannot be read, or that check_target rejects, is simply fetched again.
  if (auto cached = read_small_file(local, static_cast<std::size_t>(target->length) + 1);
      cached && updater.check_target(*target, *cached)) {
    std::fprintf(stderr, "emberfallow-tuf: %s is already here\n", name.c_str());
    return {};
  }
  auto bytes = updater.download_target(*target, with_slash(options.target_base_url));
  if (!bytes) return bytes.failure();
  // Written with Durability::Flushed; a failure names the local path and the system error.
  if (const ReplaceError error =
          replace_small_file(local, *bytes, FileAccess::Default, Durability::Flushed)) {
    return Failure::of_system(error.error, "The file " + local.string() + " cannot be written: " +
                                               error.error.message() + ".");
  }
  std::fprintf(stderr, "emberfallow-tuf: downloaded %s\n", name.c_str());
  return {};
}

// Each command other than init refreshes the metadata first, so targets are looked up in freshly
// refreshed metadata. Targets are handled in the order given; the first failure ends the run with
// status 1, and files written before it stay.
int run(const Options& options) {
  if (options.command == "init") return init(options);
  trust::Updater updater(options.metadata_dir, with_slash(options.metadata_url),
                         tuf_client::curl_fetch);
  if (auto refreshed = updater.refresh(); !refreshed) return report(refreshed.failure());
  if (options.command == "refresh") return 0;
  for (const auto& name : options.target_names) {
    if (auto done = download_one(updater, options, name); !done) return report(done.failure());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Runs once, after the usage check has passed and before any transfer; init also gets it, though
  // it fetches nothing.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  return run(options);
}
