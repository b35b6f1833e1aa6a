/*
 * Decodes bare words into text, one line for each instruction word or header pair, with no program
 * or addresses around them.
 */
#include "listing/word_lines.hpp"

#include "text/integer_text.hpp"
#include "vorelk/exchange.hpp"

namespace hostx {

std::string instruction_lines(std::span<const std::uint32_t> words) {
  std::string out;
  for (const std::uint32_t word : words) {
    out += hex_word(word) + "  " +
           vorelk_exchange::format_instruction(vorelk_exchange::decode_instruction(word)) + "\n";
  }
  return out;
}

HeaderLines header_lines(std::span<const std::uint32_t> words) {
  // Starts true and is only ever cleared, so one refused pair decides it while later pairs are
  // still listed.
  HeaderLines lines{{}, true};
  // Comparing index + 1 keeps both reads in range and, unlike size() - 1, cannot wrap for an empty
  // span.
  for (std::size_t index = 0; index + 1 < words.size(); index += 2) {
    lines.text += hex_word(words[index]) + " " + hex_word(words[index + 1]) + "  ";
    const auto header =
        vorelk_exchange::decode_host_packet_header({words[index], words[index + 1]});
    if (header) {
      lines.text += vorelk_exchange::format_header(*header);
    } else {
      lines.text += "not a header: " + header.error().message();
      lines.all_headers = false;
    }
    lines.text += "\n";
  }
  return lines;
}

}  // namespace hostx
