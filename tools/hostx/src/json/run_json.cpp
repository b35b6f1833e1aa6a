#include "json/run_json.hpp"

#include <span>

#include "json/hazard_json.hpp"

namespace hostx {
namespace {

using nlohmann::ordered_json;

ordered_json bindings_json(std::span<const vorelk_device::BindingResult> bindings) {
  ordered_json list = ordered_json::array();
  for (const vorelk_device::BindingResult& binding : bindings) {
    list.push_back({{"name", binding.name},
                    {"bytes", binding.bytes},
                    {"intact_bytes", binding.intact_bytes},
                    {"transfers", binding.transfers},
                    {"packets", binding.packets},
                    {"intact", binding.intact()}});
  }
  return list;
}

const char* damage_kind_name(vorelk_device::Damage::Kind kind) {
  using enum vorelk_device::Damage::Kind;
  switch (kind) {
    case PlaceOverwritten:
      return "PlaceOverwritten";
    case TileWriteOutsidePlace:
      return "TileWriteOutsidePlace";
    case HostWriteOutsidePlace:
      return "HostWriteOutsidePlace";
    case BytesDiffer:
      return "BytesDiffer";
  }
  return "";
}

}  // namespace

ordered_json run_to_json(const vorelk_device::RunReport& report) {
  ordered_json damage = ordered_json::array();
  for (const vorelk_device::Damage& found : report.damage) {
    ordered_json entry(
        {{"kind", damage_kind_name(found.kind)},
         {"memory", found.memory == vorelk_device::Damage::Memory::Tile ? "Tile" : "Host"},
         {"tile", found.tile},
         {"begin", found.begin},
         {"end", found.end},
         {"text", vorelk_device::format_damage(found, report)}});
    add_damage_terms(entry, found, report);
    damage.push_back(std::move(entry));
  }
  return {{"intact", report.intact()},
          {"inputs", bindings_json(report.inputs)},
          {"outputs", bindings_json(report.outputs)},
          {"damage", std::move(damage)}};
}

}  // namespace hostx
