#include "text/record_names.hpp"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vorelk/exchange/record_fields.hpp"

namespace hostx {
namespace {

using vorelk_exchange::HostPacketKind;
using vorelk_exchange::HostPacketSize;
using vorelk_runtime::HostDirection;
using vorelk_runtime::HostProgramRole;

// A value outside the enumerators, which no record of the runtime holds, is named "Unknown".
constexpr std::string_view UNKNOWN_JSON = "Unknown";
constexpr std::string_view UNKNOWN_TEXT = "unknown";

// The text spellings of Enum's enumerators, made once from its table of names.
template <class Enum>
const std::vector<std::pair<Enum, std::string>>& text_names() {
  static const std::vector<std::pair<Enum, std::string>> names = [] {
    std::vector<std::pair<Enum, std::string>> spelled;
    for (const auto& [enumerator, name] : enumerator_names(std::type_identity<Enum>{})) {
      spelled.emplace_back(enumerator, vorelk_exchange::text_spelling(name));
    }
    return spelled;
  }();
  return names;
}

template <class Enum>
std::string_view spelled_name(Enum value) {
  for (const auto& [enumerator, name] : text_names<Enum>()) {
    if (enumerator == value) {
      return name;
    }
  }
  return UNKNOWN_TEXT;
}

template <class Enum>
std::optional<Enum> value_spelled(std::string_view text) {
  for (const auto& [enumerator, name] : text_names<Enum>()) {
    if (name == text) {
      return enumerator;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view json_name(HostDirection direction) {
  return declared_name(direction, UNKNOWN_JSON);
}
std::string_view json_name(HostProgramRole role) {
  return declared_name(role, UNKNOWN_JSON);
}
std::string_view json_name(HostPacketKind kind) {
  return declared_name(kind, UNKNOWN_JSON);
}
std::string_view json_name(HostPacketSize size) {
  return declared_name(size, UNKNOWN_JSON);
}

std::string_view text_name(HostDirection direction) {
  return spelled_name(direction);
}
std::string_view text_name(HostProgramRole role) {
  return spelled_name(role);
}

std::optional<HostDirection> direction_named(std::string_view name) {
  return value_spelled<HostDirection>(name);
}
std::optional<HostProgramRole> role_named(std::string_view name) {
  return value_spelled<HostProgramRole>(name);
}

}  // namespace hostx
