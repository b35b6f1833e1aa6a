#pragma once

// How the host map fills a binding's boxes so that each binding of a direction looks unlike
// every other, at any count: a colour of the palette and a texture over it. Bindings 0 to 11 of
// a direction take the twelve colours plain; each further twelve take them again under a
// texture of their own (stripes one way, the other way, dots, cross-hatching, each finer or
// coarser in turn), so no two bindings of a direction share a colour-and-texture pair.

#include <cstddef>
#include <set>
#include <string>
#include <utility>

#include "host_map/model.hpp"

namespace hostx::host_map {

// A binding's colour (an index into style::PALETTE) and texture (0 for none).
struct BindingLook {
  std::size_t colour = 0;
  std::size_t texture = 0;

  friend bool operator==(const BindingLook&, const BindingLook&) = default;
};

// The look of binding `binding` of `direction`; the outputs' colours start half way round the
// palette, so that the first input and the first output differ.
[[nodiscard]] BindingLook binding_look(Direction direction, std::size_t binding);

// The fills a picture uses: each textured look becomes a pattern in the picture's <defs>, written
// once for every box that uses it.
class Fills {
 public:
  // The SVG fill of the binding's boxes: its colour, or a pattern of its colour and texture. A
  // slice in no binding (NO_BINDING) is grey.
  [[nodiscard]] std::string binding(Direction direction, std::size_t binding);

  // The <pattern> elements of the textured looks used so far.
  void write_patterns(std::string& out) const;

 private:
  std::set<std::pair<std::size_t, std::size_t>> used_;  // (texture, colour)
};

}  // namespace hostx::host_map
