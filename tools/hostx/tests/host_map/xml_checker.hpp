/*
 * Turns a document held in memory into an owned tree of elements, or into a message with a byte
 * offset. A first pass checks the whole text for valid characters, so the later steps can go byte
 * by byte without meeting a broken sequence. Recursive descent then follows: one cursor moves
 * forward through the text, and each construct is consumed by a method that returns true with the
 * cursor just past it. On a fault the method stores the message and returns false, and its callers
 * return at once. The tree copies names, values and text, so it may outlive the document.
 */
#pragma once

// A strict XML well-formedness checker for the host map tests, with no dependency: it parses a
// document into a tree of elements or names the first fault. It accepts an XML declaration,
// comments, processing instructions, CDATA sections, the five predefined entities and
// character references, and refuses a document type declaration, invalid UTF-8, characters
// XML 1.0 cannot hold, unknown entities, bare '&' or '<', "]]>" in text, duplicate
// attributes, mismatched end tags and anything but comments, processing instructions and
// white space around the one root element.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host_map_test {

// Holds its children by value, so a pointer to an element or attribute value stays good as long as
// the tree is neither changed nor destroyed.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // values decoded
  std::vector<XmlElement> children;
  // Text on both sides of a child is joined and its position lost: "a<b/>c" leaves "ac" here and
  // the text of b in b.
  std::string text;  // the decoded character data directly inside, concatenated

  // The attribute's decoded value, or nullptr.
  [[nodiscard]] const std::string* attribute(std::string_view attribute_name) const {
    for (const auto& [key, value] : attributes) {
      if (key == attribute_name) {
        return &value;
      }
    }
    return nullptr;
  }

  // Whether the class attribute lists `token`.
  [[nodiscard]] bool has_class(std::string_view token) const {
    const std::string* classes = attribute("class");
    if (classes == nullptr) {
      return false;
    }
    // Compares whole tokens cut at single spaces: for "row x" the tokens span bytes 0 to 3 and 4
    // to 5. The last one has no space after it, so npos is clamped to the size; the next start is
    // then past the size and ends the loop.
    std::size_t at = 0;
    while (at <= classes->size()) {
      const std::size_t end = std::min(classes->find(' ', at), classes->size());
      if (std::string_view(*classes).substr(at, end - at) == token) {
        return true;
      }
      at = end + 1;
    }
    return false;
  }
};

namespace detail {

// Serves one document: the cursor is never reset, and the viewed text must stay alive until
// document() returns.
class XmlParser {
 public:
  explicit XmlParser(std::string_view text) : text_(text) {}

  std::expected<XmlElement, std::string> document() {
    // Must come first, since names, values and text are later copied bytewise with no further
    // check of the encoding.
    if (auto fault = check_characters(); !fault.empty()) {
      return std::unexpected(fault);
    }
    // Tested before any white space is skipped, because a declaration counts at byte 0 alone.
    // After a leading space, misc() meets it as an ordinary processing instruction and refuses it.
    if (text_.starts_with("<?xml")) {
      if (!processing_instruction(/*declaration=*/true)) {
        return std::unexpected(error_);
      }
    }
    if (!misc()) {
      return std::unexpected(error_);
    }
    if (looking_at("<!DOCTYPE")) {
      return std::unexpected(fault_at("document type declarations are not accepted"));
    }
    XmlElement root;
    // When the next character is not '<', nothing has set error_ yet, so the message is made here;
    // an empty document ends up here with "no root element at byte 0". A fault inside element()
    // has already left its own message.
    if (!looking_at("<") || !element(root, 0)) {
      return std::unexpected(error_.empty() ? fault_at("no root element") : error_);
    }
    if (!misc()) {
      return std::unexpected(error_);
    }
    // misc() stops without a fault at anything it does not know, so leftovers show up as a cursor
    // short of the end: "<a/><b/>" stops at byte 4.
    if (at_ != text_.size()) {
      return std::unexpected(fault_at("content after the root element"));
    }
    return root;
  }

 private:
  // Bounds the mutual recursion of element() and content(), so deep nesting gives a fault instead
  // of exhausting the stack. The root has depth 0.
  static constexpr std::size_t MAX_DEPTH = 200;

  // The well-formed UTF-8 sequences by lead byte: their length, and the range the second byte
  // must lie in, which alone rules out overlong forms, surrogates and code points past U+10FFFF.
  // Written from the byte ranges rather than by decoding, so that it shares no step with the
  // renderer's decoder.
  struct Utf8Lead {
    unsigned char first;
    unsigned char last;
    std::size_t length;
    unsigned char second_low;
    unsigned char second_high;
  };
  // Lead bytes without a row are refused: 0x80 to 0xBF are continuations, 0xC0 and 0xC1 could
  // start only overlong forms, and 0xF5 upwards would pass U+10FFFF. The narrowed second bytes
  // mark the edges: E0 A0 starts at U+0800, ED 9F ends at U+D7FF, F0 90 starts at U+10000 and F4
  // 8F ends at U+10FFFF.
  static constexpr std::array<Utf8Lead, 8> UTF8_LEADS = {{
      {0xC2, 0xDF, 2, 0x80, 0xBF},
      {0xE0, 0xE0, 3, 0xA0, 0xBF},
      {0xE1, 0xEC, 3, 0x80, 0xBF},
      {0xED, 0xED, 3, 0x80, 0x9F},
      {0xEE, 0xEF, 3, 0x80, 0xBF},
      {0xF0, 0xF0, 4, 0x90, 0xBF},
      {0xF1, 0xF3, 4, 0x80, 0xBF},
      {0xF4, 0xF4, 4, 0x80, 0x8F},
  }};

  // Strict UTF-8 and XML 1.0 characters everywhere.
  std::string check_characters() const {
    std::size_t at = 0;
    while (at < text_.size()) {
      const auto lead = static_cast<unsigned char>(text_[at]);
      if (lead < 0x80U) {
        if (!is_char(lead)) {
          return "character not allowed in XML at byte " + std::to_string(at);
        }
        ++at;
        continue;
      }
      const auto row = std::find_if(UTF8_LEADS.begin(), UTF8_LEADS.end(), [&](const Utf8Lead& r) {
        return r.first <= lead && lead <= r.last;
      });
      if (row == UTF8_LEADS.end()) {
        return "invalid UTF-8 lead byte at byte " + std::to_string(at);
      }
      // Guards the reads of the second and later bytes below.
      if (text_.size() - at < row->length) {
        return "truncated UTF-8 sequence at byte " + std::to_string(at);
      }
      const auto second = static_cast<unsigned char>(text_[at + 1]);
      if (second < row->second_low || second > row->second_high) {
        return "overlong, surrogate or out-of-range UTF-8 at byte " + std::to_string(at);
      }
      for (std::size_t index = 2; index < row->length; ++index) {
        // Dividing by 0x40 leaves the top two bits, which are binary 10 in a continuation: 0xBF
        // gives 2, 0xC0 gives 3.
        if (static_cast<unsigned char>(text_[at + index]) / 0x40U != 2U) {
          return "invalid UTF-8 continuation at byte " + std::to_string(at + index);
        }
      }
      // U+FFFE and U+FFFF, the only characters past the controls that XML leaves out.
      if (text_.compare(at, row->length, "\xEF\xBF\xBE") == 0 ||
          text_.compare(at, row->length, "\xEF\xBF\xBF") == 0) {
        return "character not allowed in XML at byte " + std::to_string(at);
      }
      at += row->length;
    }
    return {};
  }

  // Lets surrogates through, so reference() tests for them itself; in raw text the second-byte
  // range of lead 0xED has already ruled them out.
  static bool is_char(std::uint32_t value) {
    if (value < 0x20) {
      return value == 0x09 || value == 0x0A || value == 0x0D;
    }
    return value != 0xFFFE && value != 0xFFFF;
  }

  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  // Takes any byte from 0x80 up, so a multi-byte character passes through a name one byte at a
  // time.
  static bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80U;
  }
  static bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }

  // Reports the cursor's position, so a caller that wants another place named must move at_ first,
  // as comment() does.
  std::string fault_at(std::string_view what) {
    error_ = std::string(what) + " at byte " + std::to_string(at_);
    return error_;
  }
  bool fail(std::string_view what) {
    fault_at(what);
    return false;
  }
  bool looking_at(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }
  void skip_space() {
    while (at_ < text_.size() && is_space(text_[at_])) {
      ++at_;
    }
  }

  bool name(std::string& out) {
    if (at_ >= text_.size() || !is_name_start(text_[at_])) {
      return fail("expected a name");
    }
    const std::size_t start = at_;
    while (at_ < text_.size() && is_name_char(text_[at_])) {
      ++at_;
    }
    out = std::string(text_.substr(start, at_ - start));
    return true;
  }

  // Comments, processing instructions and white space.
  bool misc() {
    // Returns true at the first thing it does not recognise, the end of input included, and leaves
    // the caller to judge it. False means a fault inside a comment or instruction.
    while (true) {
      skip_space();
      if (looking_at("<!--")) {
        if (!comment()) {
          return false;
        }
      } else if (looking_at("<?")) {
        if (!processing_instruction(/*declaration=*/false)) {
          return false;
        }
      } else {
        return true;
      }
    }
  }

  bool comment() {
    // Starts past the four characters of "<!--" so that the opening dashes cannot serve as the
    // closing ones. The first "--" found must belong to "-->", since XML forbids it elsewhere in a
    // comment.
    const std::size_t end = text_.find("--", at_ + 4);
    if (end == std::string_view::npos) {
      return fail("unterminated comment");
    }
    if (end + 2 >= text_.size() || text_[end + 2] != '>') {
      at_ = end;
      return fail("\"--\" inside a comment");
    }
    at_ = end + 3;
    return true;
  }

  bool processing_instruction(bool declaration) {
    at_ += 2;
    std::string target;
    if (!name(target)) {
      return false;
    }
    const bool is_xml = target == "xml";
    // The target "xml" is required when a declaration is expected and forbidden otherwise, so one
    // comparison covers both faults.
    if (is_xml != declaration) {
      return fail(is_xml ? "XML declaration not at the start" : "expected the XML declaration");
    }
    const std::size_t end = text_.find("?>", at_);
    if (end == std::string_view::npos) {
      return fail("unterminated processing instruction");
    }
    // The cursor stands right after "xml", hence the leading space in the expected text.
    if (declaration && !text_.substr(at_, end - at_).starts_with(" version=\"1.0\"")) {
      return fail("XML declaration without version 1.0");
    }
    at_ = end + 2;
    return true;
  }

  // A reference after '&', decoded onto `out`.
  bool reference(std::string& out) {
    const std::size_t end = text_.find(';', at_);
    // Limits how far away the ';' may lie, so a bare '&' is not paired with a semicolon much later
    // in the text. The cursor stays on the '&' until success, so every fault here names its
    // position.
    if (end == std::string_view::npos || end - at_ > 12) {
      return fail("'&' that starts no reference");
    }
    const std::string_view body = text_.substr(at_ + 1, end - at_ - 1);
    if (body == "lt") {
      out += '<';
    } else if (body == "gt") {
      out += '>';
    } else if (body == "amp") {
      out += '&';
    } else if (body == "quot") {
      out += '"';
    } else if (body == "apos") {
      out += '\'';
    } else if (body.starts_with('#')) {
      // Only a lowercase x marks hexadecimal, as XML demands; with "#X41" the X is taken for a
      // decimal digit and refused.
      const bool hex = body.starts_with("#x");
      const std::string_view digits = body.substr(hex ? 2 : 1);
      if (digits.empty()) {
        return fail("empty character reference");
      }
      std::uint32_t value = 0;
      for (const char c : digits) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
          digit = static_cast<std::uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
          digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
          digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
          return fail("bad character reference");
        }
        value = value * (hex ? 16U : 10U) + digit;
        // Checked after each digit, which also keeps the arithmetic from wrapping: the largest
        // value carried over, 0x10FFFF, times 16 plus 15 still fits in 32 bits.
        if (value > 0x10FFFF) {
          return fail("character reference out of range");
        }
      }
      if (!is_char(value) || (value >= 0xD800 && value <= 0xDFFF)) {
        return fail("character reference to a character XML cannot hold");
      }
      append_utf8(out, value);
    } else {
      return fail("unknown entity");
    }
    at_ = end + 1;
    return true;
  }

  // Expects a value reference() has already checked. For 233 (0xE9) the two-byte branch gives 0xC0
  // | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
  static void append_utf8(std::string& out, std::uint32_t value) {
    if (value < 0x80) {
      out += static_cast<char>(value);
    } else if (value < 0x800) {
      out += static_cast<char>(0xC0U | (value >> 6U));
      out += static_cast<char>(0x80U | (value & 0x3FU));
    } else if (value < 0x10000) {
      out += static_cast<char>(0xE0U | (value >> 12U));
      out += static_cast<char>(0x80U | ((value >> 6U) & 0x3FU));
      out += static_cast<char>(0x80U | (value & 0x3FU));
    } else {
      out += static_cast<char>(0xF0U | (value >> 18U));
      out += static_cast<char>(0x80U | ((value >> 12U) & 0x3FU));
      out += static_cast<char>(0x80U | ((value >> 6U) & 0x3FU));
      out += static_cast<char>(0x80U | (value & 0x3FU));
    }
  }

  bool attribute_value(std::string& out) {
    if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) {
      return fail("expected a quoted attribute value");
    }
    const char quote = text_[at_++];
    while (at_ < text_.size() && text_[at_] != quote) {
      if (text_[at_] == '<') {
        return fail("'<' in an attribute value");
      }
      // The decoded character goes straight to `out` and is not scanned again, so "&quot;" cannot
      // end the value and "&lt;" does not count as a bare '<'.
      if (text_[at_] == '&') {
        if (!reference(out)) {
          return false;
        }
        continue;
      }
      out += text_[at_++];
    }
    if (at_ >= text_.size()) {
      return fail("unterminated attribute value");
    }
    ++at_;
    return true;
  }

  bool element(XmlElement& out, std::size_t depth) {
    if (depth > MAX_DEPTH) {
      return fail("elements nested too deep");
    }
    ++at_;  // '<'
    if (!name(out.name)) {
      return false;
    }
    while (true) {
      // Remembers whether any white space was passed. None is needed before ">" or "/>", but an
      // attribute must be set apart from what precedes it, so x="1"y="2" fails at the y.
      const std::size_t before = at_;
      skip_space();
      if (looking_at("/>")) {
        at_ += 2;
        return true;
      }
      if (looking_at(">")) {
        ++at_;
        break;
      }
      if (at_ == before) {
        return fail("expected white space before an attribute");
      }
      std::string key;
      if (!name(key)) {
        return false;
      }
      skip_space();
      if (!looking_at("=")) {
        return fail("expected '=' after an attribute name");
      }
      ++at_;
      skip_space();
      std::string value;
      if (!attribute_value(value)) {
        return false;
      }
      // Has to run before the new pair is added, or the key would always find itself.
      if (out.attribute(key) != nullptr) {
        return fail("duplicate attribute " + key);
      }
      out.attributes.emplace_back(std::move(key), std::move(value));
    }
    return content(out, depth);
  }

  bool content(XmlElement& out, std::size_t depth) {
    while (at_ < text_.size()) {
      // The longer openings are tested before the plain "<", which would otherwise send an end
      // tag, comment or CDATA section to element(). The matching end tag is the one way to
      // succeed; running out of input is a fault.
      if (looking_at("</")) {
        at_ += 2;
        std::string end_name;
        if (!name(end_name)) {
          return false;
        }
        if (end_name != out.name) {
          return fail("end tag </" + end_name + "> closes <" + out.name + ">");
        }
        skip_space();
        if (!looking_at(">")) {
          return fail("expected '>' to end an end tag");
        }
        ++at_;
        return true;
      }
      if (looking_at("<!--")) {
        if (!comment()) {
          return false;
        }
      } else if (looking_at("<![CDATA[")) {
        const std::size_t end = text_.find("]]>", at_);
        if (end == std::string_view::npos) {
          return fail("unterminated CDATA section");
        }
        // Skips the nine characters of "<![CDATA[" and copies the rest raw, so '&' and '<' in it
        // stay as written.
        out.text += text_.substr(at_ + 9, end - at_ - 9);
        at_ = end + 3;
      } else if (looking_at("<?")) {
        if (!processing_instruction(/*declaration=*/false)) {
          return false;
        }
      } else if (looking_at("<")) {
        // Built apart and moved in once complete, with its end tag already consumed.
        XmlElement child;
        if (!element(child, depth + 1)) {
          return false;
        }
        out.children.push_back(std::move(child));
      } else if (text_[at_] == '&') {
        if (!reference(out.text)) {
          return false;
        }
      } else {
        if (looking_at("]]>")) {
          return fail("\"]]>\" in character data");
        }
        out.text += text_[at_++];
      }
    }
    return fail("unterminated element <" + out.name + ">");
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace detail

// The root element of a well-formed document, or the first fault found.
inline std::expected<XmlElement, std::string> parse_xml(std::string_view document) {
  return detail::XmlParser(document).document();
}

}  // namespace host_map_test
