#pragma once

// An independent model of a host layout, shared by the layout property tests and the layout fuzz
// target: where each direction's bindings lie in host memory and in the direction's file, how
// many data pages the layout has, the transfers it must hold, and the first failure the builder
// must report, in the builder's order (sizing of inputs, then outputs, the command page,
// planning of inputs, then outputs, and last the assembly and the tile reach of every transfer).
// It is written from the layout's rules with the exchange's planners and the runtime's
// assembler, and takes nothing from the layout builder.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vorelk/exchange.hpp"
#include "vorelk/runtime.hpp"

namespace layout_model {

inline constexpr std::uint64_t LAYOUT_PAGE = 4096;
inline constexpr std::uint64_t LAYOUT_U32_MAX = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint64_t LAYOUT_U64_MAX = std::numeric_limits<std::uint64_t>::max();
inline const std::string NARROWING_MESSAGE = "out of range integral type conversion attempted";

// Every message a failed build may carry: the runtime's fixed texts, the narrowing, and the
// messages of the exchange errors that planning and assembling raise.
inline const std::set<std::string> FAILURE_MESSAGES = {
    "binding size overflow",
    "host slice offset overflow",
    "host file offset overflow",
    "command page offset overflow",
    "host input size overflow",
    "host output size overflow",
    "host phase count overflow",
    NARROWING_MESSAGE,
    "host exchange address or length is not encodable",
    "exchange schedule is not encodable: send instruction operand",
};

struct PlacedBinding {
  std::uint64_t host_base = 0;
  std::uint64_t file_start = 0;
};

struct DirectionPlacement {
  std::vector<PlacedBinding> bindings;
  std::uint64_t host_end = 64;
};

// Bases rounded up to 64 from host offset 64, files back to back from 0; or the sizing failure.
inline std::optional<std::string> place(const std::vector<vorelk_package::Binding>& bindings,
                                        DirectionPlacement& placed) {
  std::uint64_t cursor = 64;
  std::uint64_t file = 0;
  for (const vorelk_package::Binding& b : bindings) {
    std::uint64_t size = 0;
    for (const vorelk_package::RegionSlice& r : b.slices) {
      if (r.file_offset > LAYOUT_U64_MAX - r.size) {
        return "binding size overflow";
      }
      size = std::max(size, r.file_offset + r.size);
    }
    const std::uint64_t base = (cursor + 63) / 64 * 64;
    if (size > LAYOUT_U32_MAX || base + size > LAYOUT_U32_MAX) {
      return NARROWING_MESSAGE;
    }
    placed.bindings.push_back({base, file});
    cursor = base + size;
    file += size;
  }
  placed.host_end = cursor;
  return std::nullopt;
}

struct LayoutModel {
  DirectionPlacement inputs;
  DirectionPlacement outputs;
  std::uint64_t data_pages = 0;
  // The failure of sizing or of the command page, which the builder meets before it lays
  // anything out.
  std::optional<std::string> sizing_failure;
};

inline LayoutModel model_layout(const vorelk_runtime::ExecutableGraph& g) {
  LayoutModel model;
  if (auto failure = place(g.host_inputs, model.inputs)) {
    model.sizing_failure = failure;
    return model;
  }
  if (auto failure = place(g.host_outputs, model.outputs)) {
    model.sizing_failure = failure;
    return model;
  }
  const std::uint64_t data_end =
      std::max({model.inputs.host_end, model.outputs.host_end, LAYOUT_PAGE});
  model.data_pages = (data_end + LAYOUT_PAGE - 1) / LAYOUT_PAGE;
  if (model.data_pages * LAYOUT_PAGE > LAYOUT_U32_MAX) {
    model.sizing_failure = "command page offset overflow";
  }
  return model;
}

inline std::uint32_t host_offset_of(const PlacedBinding& placed,
                                    const vorelk_package::RegionSlice& r) {
  return static_cast<std::uint32_t>(placed.host_base + r.file_offset);
}

// The transfers of a region slice: to-tile, one per planned packet; to-host, the whole slice.
// Or the failure of narrowing its tile or size, or of planning it.
inline std::optional<std::string> region_transfers(const vorelk_package::RegionSlice& r,
                                                   std::uint32_t host_offset, bool input,
                                                   std::vector<vorelk_runtime::HostTransfer>& out) {
  if (r.tile > 0xFFFF || r.size > LAYOUT_U32_MAX) {
    return NARROWING_MESSAGE;
  }
  const auto tile = static_cast<std::uint16_t>(r.tile);
  const auto bytes = static_cast<std::uint32_t>(r.size);
  if (!input) {
    const auto plan = vorelk_exchange::plan_tile_to_host(tile, r.tile_address, host_offset, bytes);
    if (!plan) {
      return plan.error().message();
    }
    out.push_back(
        {vorelk_runtime::HostDirection::ToHost, tile, r.tile_address, host_offset, bytes});
    return std::nullopt;
  }
  const auto plan = vorelk_exchange::plan_host_to_tile(tile, r.tile_address, host_offset, bytes);
  if (!plan) {
    return plan.error().message();
  }
  for (const auto& chunk : *plan) {
    out.push_back({vorelk_runtime::HostDirection::ToTile, tile, chunk.tile_address,
                   chunk.host_offset, chunk.bytes});
  }
  return std::nullopt;
}

// The transfers of a layout in layout order (the command read first when there are inputs),
// when sizing succeeded; or the first failure of narrowing or planning.
inline std::optional<std::string> model_transfers(
    const vorelk_runtime::ExecutableGraph& g, const LayoutModel& model,
    std::vector<vorelk_runtime::HostTransfer>& inputs,
    std::vector<vorelk_runtime::HostTransfer>& outputs) {
  if (!g.host_inputs.empty()) {
    inputs.push_back({vorelk_runtime::HostDirection::CommandRead, 0,
                      vorelk_runtime::HOST_COMMAND_ADDRESS,
                      static_cast<std::uint32_t>(model.data_pages * LAYOUT_PAGE), 4});
  }
  for (const bool input : {true, false}) {
    const auto& bindings = input ? g.host_inputs : g.host_outputs;
    const auto& placed = input ? model.inputs : model.outputs;
    for (std::size_t b = 0; b < bindings.size(); ++b) {
      for (const vorelk_package::RegionSlice& r : bindings[b].slices) {
        if (auto failure = region_transfers(r, host_offset_of(placed.bindings[b], r), input,
                                            input ? inputs : outputs)) {
          return failure;
        }
      }
    }
  }
  return std::nullopt;
}

// The error of assembling the complete program of the first transfer, in order, that does not
// assemble at the runtime's fixed tile addresses, if any.
inline std::optional<vorelk_runtime::RuntimeError> first_assembly_failure(
    const std::vector<vorelk_runtime::HostTransfer>& transfers) {
  for (const vorelk_runtime::HostTransfer& t : transfers) {
    const auto program = vorelk_runtime::assemble_host_program(
        t, vorelk_runtime::HostProgramRole::Complete, vorelk_runtime::HOST_PACKET_ADDRESS,
        vorelk_runtime::HOST_COMMAND_ADDRESS, vorelk_runtime::HOST_ZERO_READ_ADDRESS);
    if (!program) {
      return program.error();
    }
  }
  return std::nullopt;
}

// Whether a transfer touches only tile bytes below the reach of a send, whose 18-bit word
// address names nothing at or past SEND_ADDRESS_END.
inline bool within_send_reach(const vorelk_runtime::HostTransfer& t) {
  return std::uint64_t{t.tile_address} + t.bytes <= vorelk_exchange::SEND_ADDRESS_END;
}

// The error of the first transfer, in order, that cannot be performed: its complete program does
// not assemble at the runtime's fixed tile addresses (that error), or it touches tile bytes out
// of a send's reach (the exchange's error for an address it cannot encode).
inline std::optional<vorelk_runtime::RuntimeError> first_transfer_failure(
    const std::vector<vorelk_runtime::HostTransfer>& transfers) {
  for (const vorelk_runtime::HostTransfer& t : transfers) {
    if (auto failure = first_assembly_failure({t})) {
      return failure;
    }
    if (!within_send_reach(t)) {
      return vorelk_runtime::RuntimeError(vorelk_exchange::ExchangeError::host_packet());
    }
  }
  return std::nullopt;
}

// The failure the builder must report for the graph, or none.
inline std::optional<std::string> expected_failure(const vorelk_runtime::ExecutableGraph& g,
                                                   const LayoutModel& model) {
  if (g.host_inputs.empty() && g.host_outputs.empty()) {
    return std::nullopt;
  }
  if (model.sizing_failure) {
    return model.sizing_failure;
  }
  std::vector<vorelk_runtime::HostTransfer> inputs;
  std::vector<vorelk_runtime::HostTransfer> outputs;
  if (auto failure = model_transfers(g, model, inputs, outputs)) {
    return failure;
  }
  inputs.insert(inputs.end(), outputs.begin(), outputs.end());
  if (auto failure = first_transfer_failure(inputs)) {
    return failure->message();
  }
  return std::nullopt;
}

}  // namespace layout_model
