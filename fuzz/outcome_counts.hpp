#pragma once

// Counts of how the inputs of a run ended (a plan built or refused, a layout built or refused,
// ...), printed at exit when the environment variable VORELK_FUZZ_STATS is set: they show
// whether the inputs reach every outcome, which a passing run alone does not.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace fuzz_support {

class OutcomeCounts {
 public:
  static void count(std::string_view outcome) {
    OutcomeCounts& counts = instance();
    if (counts.enabled_) {
      ++counts.counts_[std::string(outcome)];
    }
  }

  OutcomeCounts(const OutcomeCounts&) = delete;
  OutcomeCounts& operator=(const OutcomeCounts&) = delete;

 private:
  OutcomeCounts() : enabled_(std::getenv("VORELK_FUZZ_STATS") != nullptr) {}
  ~OutcomeCounts() {
    for (const auto& [outcome, count] : counts_) {
      std::fprintf(stderr, "outcome %-40s %lu\n", outcome.c_str(), count);
    }
  }

  static OutcomeCounts& instance() {
    static OutcomeCounts counts;
    return counts;
  }

  bool enabled_;
  std::map<std::string, unsigned long> counts_;
};

}  // namespace fuzz_support
