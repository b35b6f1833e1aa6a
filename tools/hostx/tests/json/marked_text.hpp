#pragma once

// A JSON text with the place a message must name marked in it by '@', as the tests write their
// cases: the mark is taken out before the text is read, and its line and column kept.

#include <cstdint>
#include <string>
#include <string_view>

#include "text/diagnostic.hpp"

namespace hostx::test {

inline constexpr char PLACE_MARK = '@';

struct MarkedText {
  std::string text;
  TextPosition place;
};

inline MarkedText unmark(std::string_view marked) {
  MarkedText result;
  TextPosition position;
  for (const char c : marked) {
    if (c == PLACE_MARK) {
      result.place = position;
      continue;
    }
    result.text += c;
    if (c == '\n') {
      ++position.line;
      position.column = 1;
    } else {
      ++position.column;
    }
  }
  return result;
}

}  // namespace hostx::test
