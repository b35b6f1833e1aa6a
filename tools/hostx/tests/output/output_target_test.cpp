#include "output/output_target.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "output_fixture.hpp"

namespace hostx {
namespace {

namespace fs = std::filesystem;
using OutputTargets = OutputFolder;

fs::file_type kind_of(const fs::path& path) {
  return fs::symlink_status(path).type();
}

// Each kind of target, written through `target` in the folder: what must be there afterwards.
// The map run as root once replaced the /dev/stdout link with a regular file; a link of our own
// stands in for it.
TEST_F(OutputTargets, EachKindOfTargetIsWrittenWhereItLeads) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> make;  // makes folder/target
    fs::file_type target_kind;                         // of folder/target afterwards
    const char* file_with_text;                        // a file in the folder that holds the text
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
      {"a link to a link to a regular file",
       [](const fs::path& f) {
         std::ofstream(f / "real") << "old";
         fs::create_symlink("real", f / "middle");
         fs::create_symlink(f / "middle", f / "target");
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
    const auto links_to = [&] {
      return kind_of(folder_ / "target") == fs::file_type::symlink
                 ? fs::read_symlink(folder_ / "target")
                 : fs::path();
    };
    const fs::path link_before = links_to();
    ASSERT_TRUE(write_output_target((folder_ / "target").string(), "<svg/>").has_value());
    EXPECT_EQ(kind_of(folder_ / "target"), c.target_kind);
    EXPECT_EQ(links_to(), link_before);
    if (c.file_with_text != nullptr) {
      EXPECT_EQ(kind_of(folder_ / c.file_with_text), fs::file_type::regular);
      EXPECT_EQ(content(folder_ / c.file_with_text), "<svg/>");
    }
    for (const std::string& name : names()) {
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name << " left behind";
    }
  }
}

TEST_F(OutputTargets, RegularFileBehindALinkKeepsItsPermissionBits) {
  write(folder_ / "real", "old");
  fs::permissions(folder_ / "real", fs::perms(0600), fs::perm_options::replace);
  fs::create_symlink("real", folder_ / "link");
  ASSERT_TRUE(write_output_target((folder_ / "link").string(), "new").has_value());
  EXPECT_EQ(fs::status(folder_ / "real").permissions(), fs::perms(0600));
  EXPECT_EQ(content(folder_ / "real"), "new");
}

// A FIFO is opened and written, as a shell's redirection would, and stays a FIFO.
TEST_F(OutputTargets, FifoIsWrittenDirectly) {
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  const std::string text(200'000, 'f');  // more than a pipe holds at once
  const auto written = write_output_target(fifo.string(), text);
  reader.join();
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(received, text);
  EXPECT_EQ(kind_of(fifo), fs::file_type::fifo);
}

// A device that refuses the bytes is a failure to report, and is never replaced by a file
// (the tool runs as root in CI, where replacing it would succeed).
TEST_F(OutputTargets, FullDeviceFailsAndStaysADevice) {
  fs::create_symlink("/dev/full", folder_ / "link-to-full");
  for (const fs::path& target : {fs::path("/dev/full"), folder_ / "link-to-full"}) {
    const auto written = write_output_target(target.string(), "<svg/>");
    ASSERT_FALSE(written.has_value()) << target;
    EXPECT_EQ(written.error(), "cannot write " + target.string() + ": No space left on device");
  }
  EXPECT_EQ(kind_of("/dev/full"), fs::file_type::character);
  EXPECT_EQ(kind_of(folder_ / "link-to-full"), fs::file_type::symlink);
  EXPECT_EQ(names(), std::vector<std::string>{"link-to-full"});
}

TEST_F(OutputTargets, MissingFolderIsNotCreated) {
  const fs::path map = folder_ / "missing" / "map.svg";
  const auto written = write_output_target(map.string(), "<svg/>");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "cannot write " + map.string() + ": No such file or directory");
  EXPECT_TRUE(names().empty());
}

TEST_F(OutputTargets, FolderInTheWayIsLeftAsItWasWithNoTemporaryBesideIt) {
  const fs::path map = folder_ / "map.svg";
  fs::create_directory(map);
  write(map / "inside", "kept");
  const auto written = write_output_target(map.string(), "<svg/>");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "cannot write " + map.string() + ": Is a directory");
  EXPECT_EQ(names(), std::vector<std::string>{"map.svg"});
  EXPECT_EQ(content(map / "inside"), "kept");
}

// Several files written together are all or none: whichever target fails, and wherever it stands
// among them, the regular files (one behind a link) keep their old text, no new name appears and
// no temporary is left; once every target can be written, each holds its text.
TEST_F(OutputTargets, SeveralFilesAreWrittenAllOrNone) {
  const struct {
    const char* name;
    const char* failing_link_target;
  } failures[] = {
      {"a full device", "/dev/full"},
      {"a missing folder", "missing/file"},
      {"a file where no temporary can be made", "/proc/version"},
  };
  for (const auto& failure : failures) {
    for (std::size_t at = 0; at < 4; ++at) {
      SCOPED_TRACE(std::string(failure.name) + " at " + std::to_string(at));
      fs::remove_all(folder_);
      fs::create_directories(folder_);
      write(folder_ / "kept", "old");
      write(folder_ / "real", "old");
      fs::create_symlink("real", folder_ / "linked");
      fs::create_symlink(failure.failing_link_target, folder_ / "failing");
      std::vector<OutputFile> files = {{(folder_ / "kept").string(), "new kept"},
                                       {(folder_ / "linked").string(), "new real"},
                                       {(folder_ / "fresh").string(), "new fresh"}};
      files.insert(files.begin() + static_cast<std::ptrdiff_t>(at),
                   {(folder_ / "failing").string(), "lost"});
      const auto written = write_output_targets(files);
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().rfind("cannot write " + (folder_ / "failing").string() + ": ", 0),
                0U)
          << written.error();
      EXPECT_EQ(content(folder_ / "kept"), "old");
      EXPECT_EQ(content(folder_ / "real"), "old");
      EXPECT_EQ(kind_of(folder_ / "linked"), fs::file_type::symlink);
      EXPECT_EQ(names(), (std::vector<std::string>{"failing", "kept", "linked", "real"}));
    }
  }
  fs::remove(folder_ / "failing");
  fs::create_symlink("/dev/null", folder_ / "failing");
  const std::vector<OutputFile> files = {{(folder_ / "kept").string(), "new kept"},
                                         {(folder_ / "failing").string(), "gone"},
                                         {(folder_ / "linked").string(), "new real"},
                                         {(folder_ / "fresh").string(), "new fresh"}};
  ASSERT_TRUE(write_output_targets(files).has_value());
  EXPECT_EQ(content(folder_ / "kept"), "new kept");
  EXPECT_EQ(content(folder_ / "real"), "new real");
  EXPECT_EQ(content(folder_ / "fresh"), "new fresh");
  EXPECT_EQ(kind_of(folder_ / "linked"), fs::file_type::symlink);
  EXPECT_EQ(kind_of(folder_ / "failing"), fs::file_type::symlink);
  EXPECT_EQ(names(), (std::vector<std::string>{"failing", "fresh", "kept", "linked", "real"}));
}

}  // namespace
}  // namespace hostx
