/*
 * Chooses the SVG fill of each binding's boxes and writes the patterns those fills refer to.
 * Fills::binding returns a plain colour or a reference to a pattern and records the latter in
 * used_; write_patterns then defines what was recorded. It must therefore run after binding has
 * been called for every box, or some references would have no pattern.
 */
#include "host_map/fills.hpp"

#include "host_map/style.hpp"
#include "host_map/svg_element.hpp"

namespace hostx::host_map {
namespace {

// Texture shapes, taken in turn; each round of them is drawn at a larger tile.
constexpr std::size_t TEXTURE_SHAPES = 4;
constexpr double FIRST_TILE = 6;
constexpr double TILE_STEP = 3;
constexpr std::string_view INK = "#1f2328";
constexpr std::string_view INK_OPACITY = "0.38";

std::string pattern_id(std::size_t texture, std::size_t colour) {
  return "look-" + std::to_string(texture) + "-" + std::to_string(colour);
}

// The marks of texture `texture` (from 1) on a tile of `tile` pixels; texture_turn turns the
// whole pattern.
void write_texture(std::string& out, std::size_t texture, double tile) {
  // Textures count from 1; 0 means plain and would wrap round in this subtraction.
  const std::size_t shape = (texture - 1) % TEXTURE_SHAPES;
  if (shape == 2) {
    Element(out, "circle")
        .number("cx", tile / 2)
        .number("cy", tile / 2)
        .number("r", 1.4)
        .attribute("fill", INK)
        .attribute("fill-opacity", INK_OPACITY)
        .empty();
    return;
  }
  // One upright bar serves both stripe shapes, which differ only in texture_turn; shape 3 adds a
  // level bar to make the cross.
  Element(out, "rect")
      .number("width", 1.6)
      .number("height", tile)
      .attribute("fill", INK)
      .attribute("fill-opacity", INK_OPACITY)
      .empty();
  if (shape == 3) {
    Element(out, "rect")
        .number("width", tile)
        .number("height", 1.6)
        .attribute("fill", INK)
        .attribute("fill-opacity", INK_OPACITY)
        .empty();
  }
}

std::string_view texture_turn(std::size_t texture) {
  switch ((texture - 1) % TEXTURE_SHAPES) {
    case 0:
    case 3:
      return "rotate(45)";
    case 1:
      return "rotate(-45)";
    default:
      return "rotate(0)";
  }
}

}  // namespace

BindingLook binding_look(Direction direction, std::size_t binding) {
  const std::size_t colours = style::PALETTE.size();
  const std::size_t shift = direction == Direction::Out ? colours / 2 : 0;
  // The shift only rotates the colours within a round, so looks stay distinct in a direction. With
  // twelve colours, output 0 gets colour 6, output 7 gets (7 + 6) % 12 = 1, and output 12 gets
  // colour 6 with texture 1.
  return {(binding % colours + shift) % colours, binding / colours};
}

std::string Fills::binding(Direction direction, std::size_t binding) {
  if (binding == NO_BINDING) {
    return std::string(style::UNPLACED_COLOUR);
  }
  const BindingLook look = binding_look(direction, binding);
  if (look.texture == 0) {
    return std::string(style::PALETTE[look.colour]);
  }
  // A set, so a look is defined once even when an input and an output share it.
  used_.emplace(look.texture, look.colour);
  return "url(#" + pattern_id(look.texture, look.colour) + ")";
}

void Fills::write_patterns(std::string& out) const {
  for (const auto& [texture, colour] : used_) {
    // Textures 1 to 4 get a tile of 6, 5 to 8 a tile of 9, and so on.
    const double tile =
        FIRST_TILE + TILE_STEP * static_cast<double>((texture - 1) / TEXTURE_SHAPES);
    Element pattern(out, "pattern");
    pattern.attribute("id", pattern_id(texture, colour))
        .attribute("class", "look")
        .count("data-texture", texture)
        .attribute("data-colour", style::PALETTE[colour])
        .number("width", tile)
        .number("height", tile)
        .attribute("patternUnits", "userSpaceOnUse")
        .attribute("patternTransform", texture_turn(texture));
    pattern.open();
    // The colour goes first, since later SVG shapes paint over earlier ones.
    Element(out, "rect")
        .number("width", tile)
        .number("height", tile)
        .attribute("fill", style::PALETTE[colour])
        .empty();
    write_texture(out, texture, tile);
    pattern.close();
    out += '\n';
  }
}

}  // namespace hostx::host_map
