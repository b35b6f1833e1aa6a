#include "execution.hpp"

#include <exception>
#include <iostream>
#include <optional>
#include <source_location>
#include <sstream>
#include <string_view>

#include "vorelk/check_runner/assertions.hpp"

namespace check_runner::detail {

namespace {

constexpr std::string_view UNKNOWN_EXCEPTION_MESSAGE =
    "the check threw an exception that is not a std::exception";
constexpr std::string_view MISSING_ENTRY_MESSAGE = "the check has no entry function";
constexpr std::string_view DID_NOT_FAIL_MESSAGE = "check did not fail as expected";

// While alive, std::cout writes into `buffer_`. Swapping the stream buffer clears the stream's
// state, so the state and the format settings are saved and put back with the old buffer: a
// write error of the report stream must survive a captured check, and a check's std::hex must
// not outlive it.
class StdoutCapture {
 public:
  StdoutCapture()
      : state_(std::cout.rdstate()),
        exceptions_(std::cout.exceptions()),
        flags_(std::cout.flags()),
        precision_(std::cout.precision()),
        width_(std::cout.width()),
        fill_(std::cout.fill()) {
    std::cout.exceptions(std::ios::goodbit);
    previous_ = std::cout.rdbuf(&buffer_);
  }

  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  ~StdoutCapture() {
    try {
      std::cout.rdbuf(previous_);
      std::cout.clear(state_);
      std::cout.exceptions(exceptions_);
      std::cout.flags(flags_);
      std::cout.precision(precision_);
      std::cout.width(width_);
      std::cout.fill(fill_);
    } catch (...) {
      // Only a mask the check itself set can make this throw; the buffer is back in place.
    }
  }

  [[nodiscard]] std::string text() const { return buffer_.str(); }

 private:
  std::stringbuf buffer_;
  std::streambuf* previous_ = nullptr;
  std::ios::iostate state_;
  std::ios::iostate exceptions_;
  std::ios::fmtflags flags_;
  std::streamsize precision_;
  std::streamsize width_;
  char fill_;
};

struct Failure {
  std::string message;
  std::source_location location;
};

// Calls the entry and turns every way it can end into nothing (a normal return) or a failure.
std::optional<Failure> call_entry(const CheckDescriptor& check) {
  if (check.entry == nullptr) {
    return Failure{std::string(MISSING_ENTRY_MESSAGE), check.location};
  }
  try {
    CheckOutcome outcome = check.entry();
    if (outcome) {
      return Failure{std::move(*outcome), check.location};
    }
    return std::nullopt;
  } catch (const AssertionFailure& failure) {
    return Failure{failure.message(), failure.location()};
  } catch (const std::exception& exception) {
    return Failure{exception.what(), check.location};
  } catch (...) {
    return Failure{std::string(UNKNOWN_EXCEPTION_MESSAGE), check.location};
  }
}

// A check that must fail passes on a failure whose message contains the expected text (or on any
// failure when no text is given), and fails when it returns normally.
std::optional<Failure> judge(const CheckDescriptor& check, std::optional<Failure> failure) {
  const ExpectedFailure& expected = check.expected_failure;
  if (!expected.expected) {
    return failure;
  }
  if (!failure) {
    return Failure{std::string(DID_NOT_FAIL_MESSAGE), check.location};
  }
  if (expected.message && failure->message.find(*expected.message) == std::string::npos) {
    return Failure{"failure message did not contain the expected text\n failure message: `" +
                       failure->message + "`\n   expected text: `" +
                       std::string(*expected.message) + "`",
                   check.location};
  }
  return std::nullopt;
}

std::string failure_text(std::string_view name, const Failure& failure) {
  std::string text = "check '" + std::string(name) + "' failed at " + failure.location.file_name() +
                     ':' + std::to_string(failure.location.line()) + ':' +
                     std::to_string(failure.location.column()) + ":\n" + failure.message;
  if (!text.ends_with('\n')) {
    text += '\n';
  }
  return text;
}

}  // namespace

CheckRun run_check(const CheckDescriptor& check, bool capture) {
  std::optional<Failure> failure;
  CheckRun run;
  if (capture) {
    StdoutCapture captured;
    failure = call_entry(check);
    run.output = captured.text();
  } else {
    failure = call_entry(check);
  }
  failure = judge(check, std::move(failure));
  run.passed = !failure.has_value();
  if (failure) {
    run.failure = failure_text(check.name, *failure);
  }
  return run;
}

}  // namespace check_runner::detail
