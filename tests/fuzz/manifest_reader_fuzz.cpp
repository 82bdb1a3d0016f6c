// The files list reader: any text is either refused with the position of the fault,
// or gives a list that reads back the same once written out again.

#include <nlohmann/json.hpp>

#include "files/list/manifest_reader.h"
#include "fuzz_support.h"

using namespace ember;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto list = read_manifest(fuzz::as_text(data, size));
  if (!list) {
    fuzz::check(list.error().find(" at line ") != std::string::npos,
                "a refused list says where the fault is");
    return 0;
  }
  nlohmann::json files = nlohmann::json::array();
  for (const auto& entry : list->files)
    files.push_back({{"path", entry.path},
                     {"size", entry.size},
                     {"sha256", entry.sha256},
                     {"index_size", entry.index_size},
                     {"index_sha256", entry.index_sha256}});
  const nlohmann::json written = {{"version", list->version},
                                  {"launcher_min", list->launcher_min},
                                  {"launcher_url", list->launcher_url},
                                  {"files", files}};
  // dump() throws on text that is not UTF-8: the reader must not have let any through.
  const auto again = read_manifest(written.dump());
  fuzz::check(again.ok() && *again == *list, "an accepted list reads back the same");
  return 0;
}
