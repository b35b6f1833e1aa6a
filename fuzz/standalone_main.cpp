// Runs a fuzz target without a fuzzing engine: over every file of the given corpus folders and
// files, then over inputs made from a fixed seed (random bytes, and mutations of the corpus
// files), so that a replay is the same on every run. A property that fails aborts the process
// (see fuzz_check.hpp), and the input that was running is then named on standard error.
//
//   vorelk_fuzz_<name> [--random N] [--seed S] [--max-length L] [PATH...]

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "failure_report.hpp"
#include "input_maker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using fuzz_support::Bytes;

struct Options {
  std::uint64_t random_inputs = 0;
  std::uint64_t seed = 1;
  std::size_t max_length = 400;
  std::vector<std::filesystem::path> paths;
};

std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int index = 1; index < argc; ++index) {
    const std::string_view arg = argv[index];
    if (arg == "--random" || arg == "--seed" || arg == "--max-length") {
      if (index + 1 >= argc) {
        std::fprintf(stderr, "error: %s needs a number\n", argv[index]);
        return std::nullopt;
      }
      const auto value = parse_number(argv[++index]);
      if (!value) {
        std::fprintf(stderr, "error: %s needs a number, not '%s'\n", arg.data(), argv[index]);
        return std::nullopt;
      }
      if (arg == "--random") {
        options.random_inputs = *value;
      } else if (arg == "--seed") {
        options.seed = *value;
      } else {
        options.max_length = static_cast<std::size_t>(*value);
      }
    } else {
      options.paths.emplace_back(arg);
    }
  }
  return options;
}

std::optional<Bytes> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files named, and the regular files inside the folders named, each folder in name order.
std::optional<std::vector<std::filesystem::path>> corpus_files(
    const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> files;
  for (const auto& path : paths) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      std::vector<std::filesystem::path> inside;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) {
        if (entry.is_regular_file()) {
          inside.push_back(entry.path());
        }
      }
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else if (std::filesystem::is_regular_file(path, error)) {
      files.push_back(path);
    } else {
      std::fprintf(stderr, "error: no such file or folder: %s\n", path.c_str());
      return std::nullopt;
    }
  }
  return files;
}

void run_one(const std::string& label, const Bytes& input) {
  // A copy of exactly the input's size, so that a read past its end shows under the sanitizers.
  const auto copy = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(input.size(), 1));
  std::copy(input.begin(), input.end(), copy.get());
  fuzz_support::set_current_input(label, copy.get(), input.size());
  (void)LLVMFuzzerTestOneInput(copy.get(), input.size());
  fuzz_support::clear_current_input();
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s [--random N] [--seed S] [--max-length L] [CORPUS_FOLDER_OR_FILE...]\n",
                 argc > 0 ? argv[0] : "fuzz-target");
    return 2;
  }
  const auto files = corpus_files(options->paths);
  if (!files) {
    return 2;
  }
  fuzz_support::install_failure_reports();

  std::vector<Bytes> corpus;
  for (const auto& file : *files) {
    auto bytes = read_file(file);
    if (!bytes) {
      std::fprintf(stderr, "error: cannot read %s\n", file.c_str());
      return 2;
    }
    run_one("corpus file " + file.string(), *bytes);
    corpus.push_back(std::move(*bytes));
  }

  fuzz_support::InputMaker maker(options->seed, corpus, options->max_length);
  for (std::uint64_t index = 0; index < options->random_inputs; ++index) {
    const Bytes input = maker.next();
    run_one(
        "generated input " + std::to_string(index) + " of seed " + std::to_string(options->seed),
        input);
  }
  std::printf("ran %zu corpus inputs and %llu generated inputs (seed %llu)\n", corpus.size(),
              static_cast<unsigned long long>(options->random_inputs),
              static_cast<unsigned long long>(options->seed));
  return 0;
}
