#pragma once

// A folder of the running test's own for the files it writes: made fresh under the test
// temporary folder, named after the test's full name and the process (and made unique past
// that), and removed with everything in it when the test ends. Tests run in parallel, and the
// tests of two build trees run at once on one machine, never meet each other's files.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace hostx::test {

class ScratchFolder {
 public:
  ScratchFolder() {
    const ::testing::TestInfo* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = "hostx-";
    stem += test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "outside";
    // Parameterised tests name themselves with a '/'.
    std::replace(stem.begin(), stem.end(), '/', '_');
    std::string pattern = (std::filesystem::path(::testing::TempDir()) /
                           (stem + "-" + std::to_string(::getpid()) + "-XXXXXX"))
                              .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a scratch folder like " << pattern;
    }
    path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // The path of a file called `name` in the folder.
  [[nodiscard]] std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace hostx::test
