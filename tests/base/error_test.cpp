#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/result.h"
#include "base/system_error_text.h"

namespace ember {
namespace {

Outcome fails_with(Failure failure) { return failure; }
Result<int> gives(const Outcome& outcome) {
  if (!outcome) return outcome.failure();
  return 1;
}

// A failure passed up through a Result of another type, and told in a wrapping
// step's own words, keeps what a caller branches on.
TEST(ErrorValue, CodeStatusAndSystemErrorTravelUpWithTheSentence) {
  Failure answered = Failure::answered(503, "the server answered 503");
  const Result<int> passed = gives(fails_with(answered));
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error(), "the server answered 503");
  EXPECT_EQ(passed.code(), ErrorCode::ServerAnswered);
  EXPECT_EQ(passed.failure().status, 503);

  const Failure wrapped = passed.failure().reworded("The list is not available: " + passed.error());
  EXPECT_EQ(wrapped.message, "The list is not available: the server answered 503");
  EXPECT_EQ(wrapped.code, ErrorCode::ServerAnswered);
  EXPECT_EQ(wrapped.status, 503);

  const Outcome fine;
  EXPECT_TRUE(fine);
  EXPECT_EQ(fine.error(), "");
}

// A full disk is told apart from other failed calls; the sentence is the system's
// wording after the step's own, as every "cannot ..." sentence reads.
TEST(ErrorValue, FailedCallsKeepTheSystemsErrorAndTellAFullDiskApart) {
  struct Case {
    int number;
    ErrorCode code;
  };
  for (const Case c : {Case{ENOSPC, ErrorCode::NoSpace}, Case{EDQUOT, ErrorCode::NoSpace},
                       Case{EACCES, ErrorCode::FileSystem}, Case{ENOTDIR, ErrorCode::FileSystem}}) {
    SCOPED_TRACE(c.number);
    const Failure failure = system_failure("cannot write /x", c.number);
    EXPECT_EQ(failure.code, c.code) << error_code_name(failure.code);
    EXPECT_EQ(failure.system, std::error_code(c.number, std::system_category()));
    EXPECT_EQ(failure.message, "cannot write /x: " + system_error_text(c.number));
  }
  const Failure from_library =
      system_failure("cannot create /y", std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(from_library.code, ErrorCode::NoSpace);

  const Result<int> read =
      with_error_text(SystemResult<int>(std::error_code(EIO, std::system_category())));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.code(), ErrorCode::FileSystem);
  EXPECT_EQ(read.error(), system_error_text(EIO));
}

}  // namespace
}  // namespace ember
