#pragma once

// JSON as the tool prints it: indented by two spaces, one newline at the end. A string that is
// not UTF-8 (which no input the tool accepts can give) is written with replacement characters
// instead of failing. Every control character inside a string is written as an escape, so that
// no name from a graph can drive the terminal the JSON is shown on: the JSON writer escapes those
// below U+0020 itself, and DEL and the C1 controls U+0080..U+009F (C2 80..C2 9F, which a terminal
// may take as the start of an escape sequence) are escaped here.

#include <nlohmann/json.hpp>
#include <string>

namespace hostx {

// `dumped`, a JSON text as the writer gives it, with DEL and the C1 controls written as \u00NN.
// They stand only inside strings, as raw UTF-8 (C2 is never a continuation byte), so the text
// keeps its meaning.
[[nodiscard]] inline std::string escape_terminal_controls(std::string dumped) {
  const auto needs_escape = [&dumped](std::size_t at) {
    const auto byte = static_cast<unsigned char>(dumped[at]);
    return byte == 0x7FU || (byte == 0xC2U && at + 1 < dumped.size() &&
                             static_cast<unsigned char>(dumped[at + 1]) <= 0x9FU);
  };
  std::size_t at = 0;
  while (at < dumped.size() && !needs_escape(at)) {
    ++at;
  }
  if (at == dumped.size()) {
    return dumped;
  }
  constexpr char HEX_DIGITS[] = "0123456789abcdef";
  std::string out(dumped, 0, at);
  out.reserve(dumped.size() + 16);
  while (at < dumped.size()) {
    if (!needs_escape(at)) {
      out += dumped[at++];
      continue;
    }
    const auto code = dumped[at] == '\x7F' ? 0x7FU : static_cast<unsigned char>(dumped[at + 1]);
    out += "\\u00";
    out += HEX_DIGITS[code >> 4U];
    out += HEX_DIGITS[code & 0xFU];
    at += code == 0x7FU ? 1 : 2;
  }
  return out;
}

// `value` as one line of JSON without its newline, escaped as json_output_text escapes it: a line
// of a log of JSON lines.
[[nodiscard]] inline std::string json_line_text(const nlohmann::ordered_json& value) {
  return escape_terminal_controls(
      value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

[[nodiscard]] inline std::string json_output_text(const nlohmann::ordered_json& value) {
  return escape_terminal_controls(
             value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) +
         "\n";
}

}  // namespace hostx
