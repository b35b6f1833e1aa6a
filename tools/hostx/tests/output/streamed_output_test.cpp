#include "output/streamed_output.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "output_fixture.hpp"

namespace hostx {
namespace {

namespace fs = std::filesystem;
using StreamedOutputs = OutputFolder;

// More than one piece, so that some of it is written before close().
const std::string TEXT = std::string(StreamedOutput::PIECE_BYTES + 100, 'x') + "\nend\n";

// Writes TEXT to `target` in three pieces and closes it.
std::expected<void, std::string> stream(const fs::path& target) {
  auto output = StreamedOutput::open(target.string());
  if (!output) {
    return std::unexpected(output.error());
  }
  output->write(std::string_view(TEXT).substr(0, 10));
  output->write(std::string_view(TEXT).substr(10, StreamedOutput::PIECE_BYTES));
  output->write(std::string_view(TEXT).substr(10 + StreamedOutput::PIECE_BYTES));
  return output->close();
}

// The targets the tool's other results go to, streamed: each is written where it leads, by the
// same rules, and no temporary file is left.
TEST_F(StreamedOutputs, EachKindOfTargetIsWrittenWhereItLeads) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> make;
    fs::file_type target_kind;
    const char* file_with_text;
  };
  const Case cases[] = {
      {"a new name", [](const fs::path&) {}, fs::file_type::regular, "target"},
      {"a regular file", [](const fs::path& f) { std::ofstream(f / "target") << "old"; },
       fs::file_type::regular, "target"},
      {"a link to a regular file",
       [](const fs::path& f) {
         std::ofstream(f / "real") << "old";
         fs::create_symlink("real", f / "target");
       },
       fs::file_type::symlink, "real"},
      {"a link to nothing yet", [](const fs::path& f) { fs::create_symlink("real", f / "target"); },
       fs::file_type::symlink, "real"},
      {"a link to a character device",
       [](const fs::path& f) { fs::create_symlink("/dev/null", f / "target"); },
       fs::file_type::symlink, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    c.make(folder_);
    ASSERT_TRUE(stream(folder_ / "target").has_value());
    EXPECT_EQ(fs::symlink_status(folder_ / "target").type(), c.target_kind);
    if (c.file_with_text != nullptr) {
      EXPECT_EQ(content(folder_ / c.file_with_text), TEXT);
    }
    for (const std::string& name : names()) {
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name << " left behind";
    }
  }
}

// A regular file is there whole or as it was: while the text streams it goes to a temporary file
// beside it, and an output dropped without close() leaves the file as it was.
TEST_F(StreamedOutputs, AFileIsReplacedOnlyWhenClosed) {
  const fs::path target = folder_ / "log.txt";
  write(target, "old");
  {
    auto output = StreamedOutput::open(target.string());
    ASSERT_TRUE(output.has_value());
    output->write(TEXT);
    EXPECT_EQ(content(target), "old");
    EXPECT_EQ(names().size(), 2u);  // the file and its temporary
  }
  EXPECT_EQ(content(target), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"log.txt"});
}

TEST_F(StreamedOutputs, FailuresNameTheTarget) {
  const auto full = stream("/dev/full");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error(), "cannot write /dev/full: No space left on device");
  const fs::path missing = folder_ / "missing" / "log.txt";
  const auto refused = StreamedOutput::open(missing.string());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "cannot write " + missing.string() + ": No such file or directory");
  EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace hostx
