/*
 * Turns the report of a run into one JSON object in memory, with the overall result, the bindings
 * of both directions and the list of damage. The JSON type is the ordered one, so keys come out in
 * the order they are added here.
 */
#include "json/run_json.hpp"

#include <span>
#include <utility>

#include "json/hazard_json.hpp"
#include "json/json_fields.hpp"
#include "text/record_names.hpp"
#include "vorelk/device/record_fields.hpp"

namespace hostx {
namespace {

using nlohmann::ordered_json;

ordered_json bindings_json(std::span<const vorelk_device::BindingResult> bindings) {
  ordered_json list = ordered_json::array();
  for (const vorelk_device::BindingResult& binding : bindings) {
    ordered_json entry = fields_to_json([&](auto&& field) { json_fields(binding, field); });
    // Worked out by a call and added after the record's own fields, so it comes last.
    entry["intact"] = binding.intact();
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace

ordered_json run_to_json(const vorelk_device::RunReport& report) {
  ordered_json damage = ordered_json::array();
  for (const vorelk_device::Damage& found : report.damage) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array.
    ordered_json entry({{"kind", declared_name(found.kind, "")},
                        {"memory", declared_name(found.memory, "Host")},
                        {"tile", found.tile},
                        {"begin", found.begin},
                        {"end", found.end},
                        {"text", vorelk_device::format_damage(found, report)}});
    // The extra terms must go in before the entry is moved into the list.
    add_damage_terms(entry, found, report);
    damage.push_back(std::move(entry));
  }
  return {{"intact", report.intact()},
          {"inputs", bindings_json(report.inputs)},
          {"outputs", bindings_json(report.outputs)},
          {"damage", std::move(damage)}};
}

}  // namespace hostx
