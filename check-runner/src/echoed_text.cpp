#include "echoed_text.hpp"

#include <array>
#include <cstdint>

namespace check_runner::detail {

namespace {

// One UTF-8 sequence form: its lead bytes, the range of its second byte and its length. Every
// later byte is 80..BF. The narrowed second ranges leave out overlong forms (E0, F0),
// surrogates (ED) and code points past U+10FFFF (F4).
struct SequenceForm {
  std::uint8_t lead_first;
  std::uint8_t lead_last;
  std::uint8_t second_first;
  std::uint8_t second_last;
  std::size_t length;
};

constexpr std::array<SequenceForm, 7> SEQUENCE_FORMS{{
    {0xC2, 0xDF, 0x80, 0xBF, 2},
    {0xE0, 0xE0, 0xA0, 0xBF, 3},
    {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3},
    {0xEE, 0xEF, 0x80, 0xBF, 3},
    {0xF0, 0xF0, 0x90, 0xBF, 4},
    {0xF1, 0xF4, 0x80, 0xBF, 4},
}};
constexpr std::uint8_t F4_SECOND_LAST = 0x8F;

std::uint8_t byte_at(std::string_view text, std::size_t at) {
  return static_cast<std::uint8_t>(text[at]);
}

// The length of the UTF-8 character at `at`, 0 where the byte starts none.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const std::uint8_t lead = byte_at(text, at);
  if (lead < 0x80) {
    return 1;
  }
  for (const SequenceForm& form : SEQUENCE_FORMS) {
    if (lead < form.lead_first || lead > form.lead_last || text.size() - at < form.length) {
      continue;
    }
    const std::uint8_t second = byte_at(text, at + 1);
    const std::uint8_t second_last = lead == 0xF4 ? F4_SECOND_LAST : form.second_last;
    bool whole = second >= form.second_first && second <= second_last;
    for (std::size_t index = 2; whole && index < form.length; ++index) {
      whole = byte_at(text, at + index) >= 0x80 && byte_at(text, at + index) <= 0xBF;
    }
    return whole ? form.length : 0;
  }
  return 0;
}

void append_byte_escape(std::string& out, const char* prefix, std::uint8_t byte) {
  constexpr std::string_view DIGITS = "0123456789abcdef";
  out += prefix;
  out += DIGITS[byte / 16];
  out += DIGITS[byte % 16];
}

}  // namespace

std::string echoed_value(std::string_view text) {
  if (text.size() <= ECHOED_VALUE_LIMIT) {
    return std::string(text);
  }
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t length = sequence_length(text, end);
    const std::size_t step = length == 0 ? 1 : length;
    if (end + step > ECHOED_VALUE_LIMIT) {
      break;
    }
    end += step;
  }
  return std::string(text.substr(0, end)) + "...";
}

std::string escaped_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequence_length(text, at);
    const std::uint8_t byte = byte_at(text, at);
    if (length == 0) {
      append_byte_escape(out, "\\x", byte);
      at += 1;
      continue;
    }
    if (length == 2 && byte == 0xC2 && byte_at(text, at + 1) < 0xA0) {
      append_byte_escape(out, "\\u00", byte_at(text, at + 1));
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      append_byte_escape(out, "\\x", byte);
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace check_runner::detail
