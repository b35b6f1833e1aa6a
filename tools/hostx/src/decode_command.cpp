/*
 * Parses each word as a 32-bit integer, stopping at the first that fails, and renders them all as
 * instructions or, on request, as headers.
 */
#include <cstdint>
#include <vector>

#include "commands.hpp"
#include "integer_text.hpp"
#include "word_decoding.hpp"

namespace hostx {

CommandResult run_decode(const std::vector<std::string>& words, bool headers) {
  std::vector<std::uint32_t> values;
  values.reserve(words.size());
  for (const std::string& word : words) {
    const auto value = parse_integer_text_as<std::uint32_t>(word);
    if (!value) {
      return {EXIT_BAD_INPUT, {}, "word " + value.error()};
    }
    values.push_back(*value);
  }
  if (!headers) {
    return {EXIT_SUCCEEDED, instruction_lines(values), {}};
  }
  if (values.size() % 2 != 0) {
    return {EXIT_BAD_INPUT,
            {},
            "--header takes words in pairs, got " + std::to_string(values.size()) + " words"};
  }
  // Text is returned even when all_headers is false; only the status then changes to EXIT_REFUSED.
  HeaderLines lines = header_lines(values);
  return {lines.all_headers ? EXIT_SUCCEEDED : EXIT_REFUSED, std::move(lines.text), {}};
}

}  // namespace hostx
