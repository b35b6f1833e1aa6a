#pragma once

// Fitting labels into boxes of the host map by estimated glyph widths, never cutting a
// multi-byte sequence.

#include <string>
#include <string_view>

namespace hostx::host_map {

// The estimated advance width, in pixels, of `text` in a common sans-serif font of `font_size`
// pixels. It errs on the wide side, so that a label said to fit does fit.
[[nodiscard]] double estimated_width(std::string_view text, double font_size);

// `text` if it fits in `width` pixels; otherwise its longest prefix of whole code points that
// fits together with a trailing "…"; empty when not even one code point and "…" fit.
[[nodiscard]] std::string fit_label(std::string_view text, double width, double font_size);

}  // namespace hostx::host_map
