#pragma once

// The assertion of the fuzz targets: a property that does not hold stops the process with the
// condition, its place and a description of the input, so that the fuzzing engine (or the
// standalone replay) reports the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace fuzz_support {

// Describes the input being checked, for the report of a failed check. Set by a target for the
// duration of one input; called only when a check fails, so describing costs nothing otherwise.
class InputDescription {
 public:
  explicit InputDescription(std::function<std::string()> describe)
      : previous_(current()), describe_(std::move(describe)) {
    current() = this;
  }
  ~InputDescription() { current() = previous_; }
  InputDescription(const InputDescription&) = delete;
  InputDescription& operator=(const InputDescription&) = delete;

  // Every description in force, innermost last, one per line.
  static std::string all() {
    std::string text;
    for (const InputDescription* d = current(); d != nullptr; d = d->previous_) {
      text.insert(0, "  " + d->describe_() + "\n");
    }
    return text;
  }

 private:
  static const InputDescription*& current() {
    static const InputDescription* innermost = nullptr;
    return innermost;
  }

  const InputDescription* previous_;
  std::function<std::string()> describe_;
};

[[noreturn]] inline void check_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: FUZZ_CHECK failed: %s\n", file, line, condition);
  const std::string input = InputDescription::all();
  if (!input.empty()) {
    std::fprintf(stderr, "while checking:\n%s", input.c_str());
  }
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz_support

// Stops the process with a report when `condition` is false.
#define FUZZ_CHECK(condition)                                       \
  do {                                                              \
    if (!(condition)) {                                             \
      ::fuzz_support::check_failed(#condition, __FILE__, __LINE__); \
    }                                                               \
  } while (false)
