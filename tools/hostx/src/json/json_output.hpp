#pragma once

// JSON as the tool prints it: indented by two spaces, one newline at the end. A string that is
// not UTF-8 (which no input the tool accepts can give) is written with replacement characters
// instead of failing.

#include <nlohmann/json.hpp>
#include <string>

namespace hostx {

[[nodiscard]] inline std::string json_output_text(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace hostx
