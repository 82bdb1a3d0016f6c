// The sign-in answer, read as a stream, must give exactly what a reader of the whole
// tree finds in the same body: the same LaunchInfo, or the same failure sentence.

#include "answers_by_tree.h"
#include "fuzz_support.h"
#include "net/sign_in.h"

using namespace ember;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::as_text(data, size);
  const auto streamed = read_sign_in_answer(body);
  const auto by_tree = fuzz::sign_in_by_tree(body);
  fuzz::check(streamed.ok() == by_tree.ok(), "both readers accept or both refuse");
  if (streamed.ok())
    fuzz::check(*streamed == *by_tree, "both readers give the same LaunchInfo");
  else
    fuzz::check(streamed.error() == by_tree.error(), "both readers give the same sentence");
  return 0;
}
