// Selection over random tables and command lines: the listing and the run select the same checks,
// in name order, as a direct reading of the filter rules says, and the summary accounts for
// every check of the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "runner_harness.hpp"
#include "vorelk/check_runner.hpp"

namespace {

using check_runner::CheckDescriptor;
using check_runner::CheckOutcome;

// Each check of a random table passes, which lets the test demand status 0 and a fixed "0 failed"
// in the summary.
CheckOutcome passes() {
  return std::nullopt;
}

// The test casts a random 0 to 2 to this type, so the enumerators must stay contiguous from 0.
enum class IgnoredMode { Skip, Include, Only };

// Each check of the table is counted either in names or in filtered_out, so the two add up to the
// table size. The ignored count is a part of names, not a third group.
struct Reference {
  std::vector<std::string> names;  // selected, in name order
  std::size_t ignored = 0;
  std::size_t filtered_out = 0;
};

bool matches(std::string_view name, std::string_view filter, bool exact) {
  return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

// One matching filter is enough to select a check, and one matching skip rules it out again
// whatever the filters said. With filter "a" and skip "ab", not exact, "xa" is selected and "ab"
// is filtered out.
Reference reference_selection(const std::vector<CheckDescriptor>& table,
                              const std::vector<std::string>& filters,
                              const std::vector<std::string>& skips, bool exact, IgnoredMode mode) {
  Reference reference;
  for (const CheckDescriptor& check : table) {
    bool selected = filters.empty();
    for (const std::string& filter : filters) {
      selected = selected || matches(check.name, filter, exact);
    }
    for (const std::string& skip : skips) {
      selected = selected && !matches(check.name, skip, exact);
    }
    // Under Only, a check that isn't marked ignored counts as filtered out.
    if (mode == IgnoredMode::Only) {
      selected = selected && check.ignored;
    }
    if (!selected) {
      ++reference.filtered_out;
      continue;
    }
    reference.names.emplace_back(check.name);
    // An ignored check stays in names here, because the run still prints a line for it; the other
    // two modes leave this count at 0.
    if (check.ignored && mode == IgnoredMode::Skip) {
      ++reference.ignored;
    }
  }
  // Sorting keeps duplicates, and random names do repeat, so a name held by two checks must be
  // reported twice.
  std::ranges::sort(reference.names);
  return reference;
}

// std::getline drops the line ends, and a final newline adds no empty line after it.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(CheckRunnerSelection, ListingAndRunAgreeWithTheFilterRules) {
  // The fixed seed makes a failing iteration come up again on the next run with the same standard
  // library.
  std::mt19937_64 random(0x5EEDC4EC);
  const std::vector<std::string> pieces{"a", "b", "ab", "::", "x_y", "tests"};
  const auto random_below = [&](std::size_t bound) {
    // The distribution includes its upper end, hence bound - 1; a bound of 0 would wrap, so
    // callers pass at least 1.
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
  };
  const auto random_name = [&] {
    std::string name;
    // One to four pieces are joined. The pieces overlap ("a" then "b" equals "ab"), so equal names
    // and partial matches turn up often.
    for (std::size_t count = 1 + random_below(4); count > 0; --count) {
      name += pieces[random_below(pieces.size())];
    }
    return name;
  };
  const std::regex summary(
      R"(\ntest result: ok\. (\d+) passed; 0 failed; (\d+) ignored; 0 measured; (\d+) filtered out; finished in \d+\.\d\ds\n\n$)");

  for (int iteration = 0; iteration < 2000; ++iteration) {
    const std::size_t size = random_below(7);
    std::vector<std::string> names(size);
    std::vector<CheckDescriptor> table(size);
    for (std::size_t index = 0; index < size; ++index) {
      names[index] = random_name();
      // names already has its full size, so no string moves once a descriptor has been built from
      // it. The table isn't resized later either, which keeps the pointers taken below valid.
      table[index] = CheckDescriptor{.name = names[index], .entry = passes};
      table[index].ignored = random_below(3) == 0;
    }
    std::vector<const CheckDescriptor*> pointers;
    for (const CheckDescriptor& check : table) {
      pointers.push_back(&check);
    }

    // A filter is a random piece, a random name, or a name of the table.
    const auto random_filter = [&] {
      // The size test comes first because an empty table has no name to draw from.
      if (size > 0 && random_below(2) == 0) {
        return names[random_below(size)];
      }
      return random_below(2) == 0 ? pieces[random_below(pieces.size())] : random_name();
    };
    std::vector<std::string> filters(random_below(3));
    std::ranges::generate(filters, random_filter);
    // Two times in three there is no skip at all, otherwise one or two.
    std::vector<std::string> skips(random_below(3) == 0 ? 1 + random_below(2) : 0);
    std::ranges::generate(skips, random_filter);
    const bool exact = random_below(2) == 0;
    const auto mode = static_cast<IgnoredMode>(random_below(3));

    // The command line in a random order of its parts; a skip keeps its value next to it.
    std::vector<std::vector<std::string>> parts;
    for (const std::string& filter : filters) {
      parts.push_back({filter});
    }
    for (const std::string& skip : skips) {
      parts.push_back(random_below(2) == 0 ? std::vector<std::string>{"--skip=" + skip}
                                           : std::vector<std::string>{"--skip", skip});
    }
    if (exact) {
      parts.push_back({"--exact"});
    }
    // Skip has no flag of its own: it is what the runner does when neither flag is given.
    if (mode != IgnoredMode::Skip) {
      parts.push_back({mode == IgnoredMode::Only ? "--ignored" : "--include-ignored"});
    }
    std::ranges::shuffle(parts, random);
    std::vector<std::string> args;
    for (const auto& part : parts) {
      args.insert(args.end(), part.begin(), part.end());
    }
    SCOPED_TRACE("iteration " + std::to_string(iteration) + ": '" + runner_harness::joined(args) +
                 "'");
    const Reference reference = reference_selection(table, filters, skips, exact, mode);

    std::vector<std::string> list_args = args;
    // These are added after the shuffle and to a copy, so the listing and the run get the same
    // selection arguments in the same order.
    list_args.insert(list_args.end(), {"--list", "-q"});
    const runner_harness::RunOutput listed = runner_harness::run(pointers, list_args);
    ASSERT_EQ(listed.status, 0);
    std::vector<std::string> listed_names;
    for (const std::string& line : lines_of(listed.out)) {
      ASSERT_TRUE(line.ends_with(": test")) << line;
      // The 6 is the length of ": test", so "a::b: test" gives back "a::b".
      listed_names.push_back(line.substr(0, line.size() - 6));
    }
    EXPECT_EQ(listed_names, reference.names);

    const runner_harness::RunOutput run = runner_harness::run(pointers, args);
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> run_names;
    std::size_t ignored_lines = 0;
    for (const std::string& line : lines_of(run.out)) {
      // The summary line also starts with "test ", so it has to be left out by its longer prefix.
      if (!line.starts_with("test ") || line.starts_with("test result: ")) {
        continue;
      }
      const std::size_t dots = line.rfind(" ... ");
      ASSERT_NE(dots, std::string::npos) << line;
      // The name lies between the 5 characters of "test " and the last " ... ". In "test ab ...
      // ignored" dots is 7, so two characters from position 5 give "ab".
      run_names.push_back(line.substr(5, dots - 5));
      if (line.ends_with(" ... ignored")) {
        ++ignored_lines;
      }
    }
    EXPECT_EQ(run_names, reference.names);
    EXPECT_EQ(ignored_lines, reference.ignored);
    // The announced number includes ignored checks, and only 1 takes the singular: an empty
    // selection reads "running 0 tests".
    EXPECT_TRUE(run.out.starts_with("\nrunning " + std::to_string(reference.names.size()) +
                                    (reference.names.size() == 1 ? " test\n" : " tests\n")));
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(run.out, counts, summary)) << run.out;
    // Five checks with two filtered out and one of the rest ignored must give 2 passed, 1 ignored
    // and 2 filtered out.
    EXPECT_EQ(std::stoul(counts[1]), reference.names.size() - reference.ignored);
    EXPECT_EQ(std::stoul(counts[2]), reference.ignored);
    EXPECT_EQ(std::stoul(counts[3]), reference.filtered_out);
  }
}

}  // namespace
