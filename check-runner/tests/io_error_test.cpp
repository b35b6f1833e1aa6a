// A report that cannot be written: "error: io error when listing tests: REASON" on standard
// error and status 101, whether the stream fails on writing or only on flushing, and never 0.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "fake_checks.hpp"
#include "runner_harness.hpp"

namespace {

// Accepts the first `capacity` characters, then refuses every write; optionally leaves an errno
// behind as an operating system write would.
class ShortBuffer : public std::streambuf {
 public:
  explicit ShortBuffer(std::size_t capacity, int error_number = 0)
      : capacity_(capacity), error_number_(error_number) {}

 protected:
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
      return traits_type::not_eof(character);
    }
    const char c = traits_type::to_char_type(character);
    return xsputn(&c, 1) == 1 ? character : traits_type::eof();
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    std::streamsize taken = 0;
    while (taken < count && written_.size() < capacity_) {
      written_ += text[taken++];
    }
    if (taken < count && error_number_ != 0) {
      errno = error_number_;
    }
    return taken;
  }

 private:
  std::size_t capacity_;
  int error_number_;
  std::string written_;
};

// Takes every write but cannot flush.
class UnflushableBuffer : public std::stringbuf {
 protected:
  int sync() override { return -1; }
};

struct IoCase {
  std::string_view title;
  std::function<std::unique_ptr<std::streambuf>()> make_buffer;
  bool throw_on_failure;  // the report stream's exception mask includes badbit
  std::vector<std::string> args;
  std::string_view err;
};

TEST(CheckRunnerIoError, UnwritableReportGivesStatus101AndTheReason) {
  const auto refusing = [] { return std::make_unique<ShortBuffer>(0); };
  const auto full_device = [] { return std::make_unique<ShortBuffer>(0, ENOSPC); };
  const auto cut_after_header = [] { return std::make_unique<ShortBuffer>(20); };
  const auto unflushable = [] { return std::make_unique<UnflushableBuffer>(); };
  constexpr std::string_view WRITE_FAILED =
      "error: io error when listing tests: failed to write whole buffer\n";
  constexpr std::string_view FLUSH_FAILED =
      "error: io error when listing tests: failed to flush the output stream\n";
  constexpr std::string_view NO_SPACE =
      "error: io error when listing tests: No space left on device (errno 28)\n";
  const std::vector<IoCase> cases{
      {"refused run", refusing, false, {}, WRITE_FAILED},
      {"refused run, throwing stream", refusing, true, {}, WRITE_FAILED},
      {"refused listing", refusing, false, {"--list"}, WRITE_FAILED},
      {"refused terse listing", refusing, false, {"--list", "-q"}, WRITE_FAILED},
      {"refused help", refusing, false, {"--help"}, WRITE_FAILED},
      {"full device", full_device, false, {"alpha"}, NO_SPACE},
      {"cut after the header", cut_after_header, false, {"alpha"}, WRITE_FAILED},
      {"cut after the header, failing checks", cut_after_header, false, {"beta"}, WRITE_FAILED},
      {"unflushable run", unflushable, false, {"alpha"}, FLUSH_FAILED},
      {"unflushable run, throwing stream", unflushable, true, {"alpha"}, FLUSH_FAILED},
      {"unflushable listing", unflushable, false, {"--list"}, FLUSH_FAILED},
  };
  for (const IoCase& c : cases) {
    SCOPED_TRACE(c.title);
    const std::unique_ptr<std::streambuf> buffer = c.make_buffer();
    std::ostream out(buffer.get());
    if (c.throw_on_failure) {
      out.exceptions(std::ios::badbit);
    }
    std::ostringstream err;
    const int status = check_runner::run_checks(fake_checks::all_checks(), c.args, out, err);
    EXPECT_EQ(status, 101);
    EXPECT_EQ(err.str(), c.err);
  }
}

// Cutting the report off at every length short of the whole: the run is never reported as 0.
TEST(CheckRunnerIoError, EveryTruncationOfAPassingRunGivesStatus101) {
  const std::vector<std::string> args{"alpha"};
  const runner_harness::RunOutput whole = runner_harness::run(fake_checks::all_checks(), args);
  ASSERT_EQ(whole.status, 0);
  for (std::size_t capacity = 0; capacity < whole.out.size(); ++capacity) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    ShortBuffer buffer(capacity);
    std::ostream out(&buffer);
    std::ostringstream err;
    std::stringbuf passed_through;
    std::streambuf* const saved = std::cout.rdbuf(&passed_through);
    const int status = check_runner::run_checks(fake_checks::all_checks(), args, out, err);
    std::cout.rdbuf(saved);
    EXPECT_EQ(status, 101);
    EXPECT_TRUE(err.str().starts_with("error: io error when listing tests: ")) << err.str();
  }
}

// The stream of a real file on a full device fails when flushed, with the system's reason.
TEST(CheckRunnerIoError, FullDeviceReportsTheSystemReason) {
  std::ofstream out("/dev/full");
  if (!out.is_open()) {
    GTEST_SKIP() << "/dev/full is not available";
  }
  std::ostringstream err;
  const int status = check_runner::run_checks(fake_checks::one_passing_check(), {}, out, err);
  EXPECT_EQ(status, 101);
  EXPECT_EQ(err.str(), "error: io error when listing tests: No space left on device (errno 28)\n");
}

}  // namespace
