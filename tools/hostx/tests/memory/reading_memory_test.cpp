// What reading a graph file costs in memory, measured on the vorelk-hostx executable: the peak
// resident memory per input byte for files of the shapes that cost the most per byte, and, with
// its address space limited, an error line and exit status 2 where memory runs out, never an
// abort. Each file ends in a key no graph has, so the tool reads all of it and then refuses it.
// Beside them, the log of a run of many programs: written to its file as the run goes, it leaves
// the run's peak memory as it is without a log.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scratch_folder.hpp"

namespace {

constexpr std::size_t INPUT_BYTES = std::size_t{16} << 20;
// Well under what a document tree costs (24 to 36 bytes per input byte), and over the records'
// own cost with the doubling of their sequences.
constexpr double PEAK_BYTES_PER_INPUT_BYTE_BOUND = 16;
// The address space of a run that must run out of memory: about 100 MB.
constexpr rlim_t SMALL_ADDRESS_SPACE = rlim_t{100'000} * 1024;

struct ToolRun {
  int exit_status = -1;
  std::string standard_error;
  long peak_kib = 0;  // the most resident memory the run had
};

// Runs vorelk-hostx with `arguments`, its address space limited when `address_space` is not 0;
// its standard error goes through a file in `folder`.
ToolRun run_tool(const hostx::test::ScratchFolder& folder,
                 const std::vector<std::string>& arguments, rlim_t address_space = 0) {
  const std::string error_path = folder.file("stderr.txt");
  const pid_t child = ::fork();
  if (child == 0) {
    if (address_space != 0) {
      const rlimit limit{address_space, address_space};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    const int null = ::open("/dev/null", O_WRONLY);
    const int error = ::open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(error, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(VORELK_HOSTX_EXECUTABLE)};
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(VORELK_HOSTX_EXECUTABLE, argv.data());
    ::_exit(127);
  }
  ToolRun run;
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peak_kib = usage.ru_maxrss;
  std::ifstream error(error_path);
  std::stringstream text;
  text << error.rdbuf();
  run.standard_error = text.str();
  return run;
}

// A file `name` in `folder` of `head`, then `element` repeated to about `bytes` in all (joined by
// `separator`), then `tail`.
std::string write_file(const hostx::test::ScratchFolder& folder, const std::string& name,
                       const std::string& head, const std::string& element,
                       const std::string& separator, const std::string& tail,
                       std::size_t bytes = INPUT_BYTES) {
  const std::string path = folder.file(name);
  std::string text = head;
  text.reserve(bytes + element.size() + tail.size());
  text += element;
  while (text.size() + separator.size() + element.size() + tail.size() <= bytes) {
    text += separator;
    text += element;
  }
  text += tail;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

bool one_line(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

class ReadingMemory : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own memory hides the tool's";
#endif
  }

  // The test's own folder for its files and the tool's standard error.
  hostx::test::ScratchFolder scratch_;
};

TEST_F(ReadingMemory, PeakPerInputByteStaysWithTheRecords) {
  struct Shape {
    std::string name;
    std::string head;
    std::string element;
    std::string separator;
    std::string tail;
  };
  const Shape shapes[] = {
      {"bindings", R"({"outputs":[)", R"({"name":"","slices":[]})", ",", R"(],"end":0})"},
      {"host-slices", R"({"host_outputs":[{"name":"x","slices":[)",
       R"({"tile":0,"tile_address":0,"file_offset":0,"size":4})", ",", R"(]}],"end":0})"},
      {"words", R"({"initial_buffers":[{"tile":0,"address":0,"words":[)", "0", ",",
       R"(]}],"end":0})"},
      {"long-name", R"({"outputs":[{"name":")", "a", "", R"(","slices":[]}],"end":0})"},
  };
  const std::string small = write_file(scratch_, "small.json", "{", "", "", R"("end":0})", 0);
  const long baseline_kib = run_tool(scratch_, {"layout", small}).peak_kib;
  for (const Shape& shape : shapes) {
    const std::string path = write_file(scratch_, shape.name + ".json", shape.head, shape.element,
                                        shape.separator, shape.tail);
    const auto bytes = static_cast<double>(std::filesystem::file_size(path));
    const ToolRun run = run_tool(scratch_, {"layout", path});
    std::filesystem::remove(path);
    EXPECT_EQ(run.exit_status, 2) << shape.name;
    EXPECT_TRUE(run.standard_error.find("end: unknown key") != std::string::npos)
        << run.standard_error;
    const double per_byte = static_cast<double>(run.peak_kib - baseline_kib) * 1024 / bytes;
    std::printf("peak memory per input byte, %s: %.2f\n", shape.name.c_str(), per_byte);
    RecordProperty("peak_bytes_per_input_byte_" + shape.name, std::to_string(per_byte));
    EXPECT_LE(per_byte, PEAK_BYTES_PER_INPUT_BYTE_BOUND) << shape.name;
  }
}

TEST_F(ReadingMemory, RunningOutOfMemoryIsOneErrorLineAndStatusTwo) {
  // A million empty objects, 4 MB: refused at the first, whatever the memory.
  const std::string empties =
      write_file(scratch_, "empties.json", R"({"outputs":[)", "{}", ",", "]}", 4'000'000);
  const ToolRun refused = run_tool(scratch_, {"layout", empties}, SMALL_ADDRESS_SPACE);
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_TRUE(one_line(refused.standard_error)) << refused.standard_error;
  std::filesystem::remove(empties);
  // Bindings whose records need more than the address space holds.
  const std::string bindings =
      write_file(scratch_, "out.json", R"({"outputs":[)", R"({"name":"","slices":[]})", ",", "]}");
  const ToolRun out = run_tool(scratch_, {"layout", bindings}, SMALL_ADDRESS_SPACE);
  EXPECT_EQ(out.exit_status, 2);
  EXPECT_EQ(out.standard_error, "vorelk-hostx: error: out of memory\n");
  std::filesystem::remove(bindings);
}

// One output of 64-byte slices, 16 on each of 1472 tiles: 23,552 programs of 19 instructions.
// Their log of about 50 MB is written as the run makes it, never held: the run's peak memory with
// the log is that of the same run without one, within a few pieces of the writer.
TEST_F(ReadingMemory, TheLogOfARunOfManyProgramsIsWrittenAsItGoes) {
  std::string graph = R"({"host_outputs":[{"name":"many","dtype":"u8","slices":[)";
  std::uint64_t file_offset = 0;
  for (int tile = 0; tile < 1472; ++tile) {
    for (int k = 0; k < 16; ++k) {
      graph += file_offset == 0 ? "" : ",";
      graph += R"({"tile":)" + std::to_string(tile) + R"(,"tile_address":)" +
               std::to_string(0x54000 + 64 * k) + R"(,"file_offset":)" +
               std::to_string(file_offset) + R"(,"size":64})";
      file_offset += 64;
    }
  }
  graph += "]}]}";
  const std::string graph_path = scratch_.file("many.json");
  std::ofstream(graph_path, std::ios::binary) << graph;
  const std::string log_path = scratch_.file("log.txt");

  const ToolRun plain = run_tool(scratch_, {"run", graph_path});
  const ToolRun logged = run_tool(scratch_, {"run", graph_path, "--log", log_path});
  ASSERT_EQ(plain.exit_status, 0) << plain.standard_error;
  ASSERT_EQ(logged.exit_status, 0) << logged.standard_error;
  const auto log_bytes = std::filesystem::file_size(log_path);
  std::filesystem::remove(log_path);
  std::printf("peak memory without a log %ld KiB, with a log of %ju bytes %ld KiB\n",
              plain.peak_kib, static_cast<std::uintmax_t>(log_bytes), logged.peak_kib);
  EXPECT_GT(log_bytes, std::uintmax_t{40} << 20);
  // Held whole, the log alone would add its 40 MB and more.
  EXPECT_LE(logged.peak_kib, plain.peak_kib + 4 * 1024);
}

}  // namespace
