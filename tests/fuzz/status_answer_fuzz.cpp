// The status answer and the "error" text of a refused request, read as a stream,
// must be exactly what a reader of the whole tree finds in the same body.

#include "answers_by_tree.h"
#include "fuzz_support.h"
#include "net/api_client.h"
#include "net/status_probe.h"

using namespace ember;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::as_text(data, size);
  fuzz::check(read_status_answer(body) == fuzz::status_by_tree(body),
              "the status reader agrees with the tree");
  fuzz::check(error_from_response(503, body) == fuzz::error_by_tree(503, body),
              "the error text agrees with the tree");
  return 0;
}
