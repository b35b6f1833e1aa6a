#pragma once

// Text for the host map picture: XML escaping of UTF-8 names, label fitting by estimated glyph
// widths (never cutting a multi-byte sequence), and number formatting.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hostx::host_map {

// One step of strict UTF-8 decoding at `at`: the code point and the bytes it takes. An invalid
// or truncated sequence, an overlong form or a surrogate decodes as one invalid byte.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 1;
  bool valid = false;
};
[[nodiscard]] CodePoint decode_utf8(std::string_view text, std::size_t at);

// Appends `text` as XML character data that is also safe inside a quoted attribute value:
// < > & " ' become entity references, valid UTF-8 passes byte for byte, and whatever XML 1.0
// cannot hold (invalid UTF-8, control characters other than tab and line breaks, U+FFFE and
// U+FFFF) becomes U+FFFD.
void append_xml_text(std::string& out, std::string_view text);

// The estimated advance width, in pixels, of `text` in a common sans-serif font of `font_size`
// pixels. It errs on the wide side, so that a label said to fit does fit.
[[nodiscard]] double estimated_width(std::string_view text, double font_size);

// `text` if it fits in `width` pixels; otherwise its longest prefix of whole code points that
// fits together with a trailing "…"; empty when not even one code point and "…" fit.
[[nodiscard]] std::string fit_label(std::string_view text, double width, double font_size);

// A coordinate: at most two decimals, no trailing zeros, never "-0".
[[nodiscard]] std::string format_coordinate(double value);

// A byte count for people: "512 bytes", "24576 bytes (24 KiB)", "4294959104 bytes (4.0 GiB)".
[[nodiscard]] std::string format_bytes(std::uint64_t bytes);

}  // namespace hostx::host_map
