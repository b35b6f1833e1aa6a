#include "output/whole_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "output_fixture.hpp"

namespace hostx {
namespace {

namespace fs = std::filesystem;
using ReplacingWhole = OutputFolder;

TEST_F(ReplacingWhole, WritesANewFileAndReplacesAnOldOneWhole) {
  const fs::path map = folder_ / "map.svg";
  ASSERT_TRUE(replace_file_whole(map.string(), "<svg/>\n").has_value());
  EXPECT_EQ(content(map), "<svg/>\n");

  // The sizes go from 7 bytes to 100,000 and then down to 5. The last step would show a tail of
  // the old text if the file were overwritten in place without being shortened.
  const std::string longer(100'000, 'x');
  ASSERT_TRUE(replace_file_whole(map.string(), longer).has_value());
  EXPECT_EQ(content(map), longer);
  ASSERT_TRUE(replace_file_whole(map.string(), "short").has_value());
  EXPECT_EQ(content(map), "short");
  EXPECT_EQ(names(), std::vector<std::string>{"map.svg"});
}

// A replaced file used to come back as 0644 whatever it had been.
TEST_F(ReplacingWhole, KeepsThePermissionBitsOfTheFileItReplaces) {
  // Each of these modes lets the owner write, which write() needs in the next round, when it
  // reopens the file left by this one.
  for (const fs::perms kept : {fs::perms(0600), fs::perms(0640), fs::perms(0755)}) {
    const fs::path map = folder_ / "map.svg";
    write(map, "old");
    fs::permissions(map, kept, fs::perm_options::replace);
    ASSERT_TRUE(replace_file_whole(map.string(), "new").has_value());
    EXPECT_EQ(content(map), "new");
    EXPECT_EQ(fs::status(map).permissions(), kept) << static_cast<int>(kept);
  }
}

// A temporary name made by adding to the file's own name passed the limit of a name.
TEST_F(ReplacingWhole, FileNameOfTheLongestLengthHasRoomForItsTemporary) {
  const long longest = ::pathconf(folder_.c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 0);
  for (const long length : {longest - 1, longest}) {
    const fs::path map = folder_ / std::string(static_cast<std::size_t>(length), 'm');
    ASSERT_TRUE(replace_file_whole(map.string(), "<svg/>").has_value()) << length;
    EXPECT_EQ(content(map), "<svg/>");
    // Removed so that the final check for an empty folder sees nothing but a temporary left by
    // either round.
    fs::remove(map);
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(ReplacingWhole, StaleTemporaryOfTheSameNameIsSteppedAround) {
  const fs::path map = folder_ / "map.svg";
  const fs::path stale = folder_ / (".vorelk-hostx.tmp-" + std::to_string(::getpid()) + "-0");
  write(stale, "stale");
  ASSERT_TRUE(replace_file_whole(map.string(), "<svg/>").has_value());
  EXPECT_EQ(content(map), "<svg/>");
  // The stale file must keep its text: a temporary that this call did not create is neither
  // overwritten nor used as the new map.
  EXPECT_EQ(content(stale), "stale");
}

// A write that fails half way (here at a file size limit) leaves the old file as it was and no
// temporary beside it.
TEST_F(ReplacingWhole, FailedWriteLeavesTheOldFileWhole) {
  const fs::path map = folder_ / "map.svg";
  write(map, "old map");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Growing a file past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write fails with EFBIG instead, the error expected below.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit drops, so the process may raise it again without privileges. At most 4096
  // of the 10,000 bytes fit, which makes the failure come after part of the text could be written.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto written = replace_file_whole(map.string(), std::string(10'000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  // The limit and the handler are restored before this check, since a failed ASSERT returns from
  // the test at once and would leave both changed for later tests.
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), EFBIG);
  EXPECT_EQ(content(map), "old map");
  EXPECT_EQ(names(), std::vector<std::string>{"map.svg"});
}

// A rename that fails (here onto a folder, which a file cannot replace) leaves the folder as it
// was and no temporary beside it.
TEST_F(ReplacingWhole, FailedRenameLeavesNoTemporary) {
  const fs::path folder = folder_ / "map.svg";
  fs::create_directory(folder);
  write(folder / "inside", "kept");
  const auto written = replace_file_whole(folder.string(), "<svg/>");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), EISDIR);
  EXPECT_EQ(content(folder / "inside"), "kept");
  EXPECT_EQ(names(), std::vector<std::string>{"map.svg"});
}

}  // namespace
}  // namespace hostx
