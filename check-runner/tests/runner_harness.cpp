/*
 * Calls run_checks with string streams for its two outputs and a third buffer under std::cout,
 * then hands back the status with all three texts.
 */
#include "runner_harness.hpp"

#include <iostream>
#include <regex>
#include <sstream>

namespace runner_harness {

RunOutput run(std::span<const check_runner::CheckDescriptor* const> checks,
              const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  std::stringbuf passed_through;
  std::streambuf* const saved = std::cout.rdbuf(&passed_through);
  const int status = check_runner::run_checks(checks, args, out, err);
  // std::cout must get its own buffer back before the return, since passed_through is a local that
  // dies with this call.
  std::cout.rdbuf(saved);
  return RunOutput{status, out.str(), err.str(), passed_through.str()};
}

std::string mask_elapsed(std::string_view report) {
  static const std::regex ELAPSED(R"(finished in \d+\.\d\ds)");
  return std::regex_replace(std::string(report), ELAPSED, "finished in TIME");
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) {
    // The space goes in only once text is non-empty, so "--skip" and "a" give "--skip a".
    text += text.empty() ? "" : " ";
    text += arg;
  }
  return text;
}

}  // namespace runner_harness
