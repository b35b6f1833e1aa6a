/*
 * Streams a host layout as JSON, following each transfer and host slice with the binding and
 * region slice it comes from, or with nulls. write_layout_json() prepares the binding names, then
 * sends inputs, outputs and protocol through one JsonStream. write_sourced() moves through the
 * records and a SourceCursor in step, so the sources must be ordered by position. A sink failure
 * cuts short the loops over transfers, slices and pages, and finish() returns it.
 */
#include "json/layout_json.hpp"

#include <span>
#include <vector>

#include "json/json_fields.hpp"

namespace hostx {
namespace {

using vorelk_package::Binding;
using vorelk_runtime::LayoutRun;
using vorelk_runtime::RegionSliceSource;

// The region slice each position of a sequence comes from, for positions asked in increasing
// order: one step along the runs per question.
class SourceCursor {
 public:
  // `run` picks which run of a source is followed, its transfers or its host slices, so one class
  // serves both lists. Only a span is kept, so the sources must outlive the cursor.
  SourceCursor(std::span<const RegionSliceSource> sources, LayoutRun RegionSliceSource::*run)
      : sources_(sources), run_(run) {}

  // With runs of first 1, count 2 and first 3, count 1, position 0 gives null, 1 and 2 give the
  // first source, 3 gives the second and 4 gives null. The cursor does not go back, so a smaller
  // position asked later can miss its source.
  const RegionSliceSource* at(std::size_t position) {
    // A loop, not a single step, because a source with a count of 0 ends where it begins and has
    // to be passed over.
    while (next_ < sources_.size() && end_of(sources_[next_]) <= position) {
      ++next_;
    }
    if (next_ == sources_.size() || (sources_[next_].*run_).first > position) {
      return nullptr;
    }
    return &sources_[next_];
  }

 private:
  [[nodiscard]] std::size_t end_of(const RegionSliceSource& source) const {
    return (source.*run_).first + (source.*run_).count;
  }

  std::span<const RegionSliceSource> sources_;
  LayoutRun RegionSliceSource::*run_;
  std::size_t next_ = 0;
};

// One direction's bindings with their names written once as JSON strings.
struct NamedBindings {
  explicit NamedBindings(std::span<const Binding> bindings) {
    names.reserve(bindings.size());
    for (const Binding& binding : bindings) {
      // Names keep the order of the bindings, so a source's binding index finds its name directly;
      // that index must lie within this direction's bindings.
      names.push_back(json_string_token(binding.name));
    }
  }
  std::vector<std::string> names;
};

void write_source(JsonStream& stream, const NamedBindings& bindings,
                  const RegionSliceSource* source) {
  stream.key("binding");
  if (source == nullptr) {
    // Both keys are written even without a source, so the records of a list all have the same
    // keys.
    stream.null().key("region_slice").null();
    return;
  }
  stream.begin_object()
      .key("index")
      .number(source->binding)
      .key("name")
      .token(bindings.names[source->binding])
      .end_object()
      .key("region_slice")
      .number(source->region_slice);
}

// The records of `items`, each with its source: one direction's transfers or host slices.
template <class T, class Fields>
void write_sourced(JsonStream& stream, std::span<const T> items, const NamedBindings& bindings,
                   SourceCursor cursor, Fields fields) {
  stream.begin_array();
  // The sink is asked about between records, so a record once begun is also ended, and the
  // end_array() below still matches its begin_array().
  for (std::size_t at = 0; at < items.size() && !stream.failed(); ++at) {
    stream.begin_object();
    stream_fields(stream, [&](auto&& field) { fields(items[at], field); });
    write_source(stream, bindings, cursor.at(at));
    stream.end_object();
  }
  stream.end_array();
}

struct Directions {
  NamedBindings inputs;
  NamedBindings outputs;
};

void write_protocol(JsonStream& stream, const vorelk_package::HostExchange& protocol,
                    const vorelk_runtime::LayoutSources& sources, const Directions& named) {
  stream.begin_object();
  stream.key("startup_mark").number(protocol.startup_mark);
  stream.key("command_page").number(protocol.command_page);
  stream.key("command_offset").number(protocol.command_offset);
  stream.key("pages").begin_array();
  for (const vorelk_package::HostPage& page : protocol.pages) {
    if (stream.failed()) {
      // Leaving the loop here, not the function, lets the closing calls below run and keeps the
      // stream's nesting balanced.
      break;
    }
    stream.begin_object();
    stream_fields(stream, [&](auto&& field) { json_fields(page, field); });
    stream.end_object();
  }
  stream.end_array();
  stream.key("attach_order").begin_array();
  for (const std::uint32_t page : protocol.attach_order) {
    stream.number(page);
  }
  stream.end_array();
  const auto slice_fields = [](const vorelk_package::HostSlice& slice, auto& field) {
    json_fields(slice, field);
  };
  // The sources describe the first call, the only one the builder makes.
  const std::span<const RegionSliceSource> none;
  stream.key("calls").begin_array();
  // A call after the first gets an empty span, so its cursor gives null at every position and its
  // slices have null for both source keys.
  for (std::size_t at = 0; at < protocol.calls.size(); ++at) {
    const vorelk_package::HostCall& call = protocol.calls[at];
    stream.begin_object();
    stream.key("name").string(call.name);
    stream.key("command").number(call.command);
    stream.key("phases").number(call.phases);
    stream.key("inputs");
    write_sourced<vorelk_package::HostSlice>(
        stream, call.inputs, named.inputs,
        SourceCursor(at == 0 ? std::span(sources.inputs) : none, &RegionSliceSource::host_slices),
        slice_fields);
    stream.key("outputs");
    write_sourced<vorelk_package::HostSlice>(
        stream, call.outputs, named.outputs,
        SourceCursor(at == 0 ? std::span(sources.outputs) : none, &RegionSliceSource::host_slices),
        slice_fields);
    stream.end_object();
  }
  stream.end_array();
  stream.end_object();
}

}  // namespace

// Uses the same json_fields() as the streamed transfers, so both forms have the same names in the
// same order, but builds the object in memory.
nlohmann::ordered_json transfer_to_json(const vorelk_runtime::HostTransfer& transfer) {
  return fields_to_json([&](auto&& field) { json_fields(transfer, field); });
}

std::expected<void, std::string> write_layout_json(const vorelk_runtime::ExecutableGraph& graph,
                                                   const vorelk_runtime::HostLayout& layout,
                                                   const vorelk_runtime::LayoutSources& sources,
                                                   const TextSink& sink) {
  // The inputs and outputs have separate name lists because a source's binding index counts within
  // its own direction.
  const Directions named{NamedBindings(graph.host_inputs), NamedBindings(graph.host_outputs)};
  const auto fields = [](const vorelk_runtime::HostTransfer& transfer, auto& field) {
    json_fields(transfer, field);
  };
  JsonStream stream(sink);
  stream.begin_object();
  stream.key("inputs");
  write_sourced<vorelk_runtime::HostTransfer>(
      stream, layout.inputs, named.inputs,
      SourceCursor(sources.inputs, &RegionSliceSource::transfers), fields);
  stream.key("outputs");
  write_sourced<vorelk_runtime::HostTransfer>(
      stream, layout.outputs, named.outputs,
      SourceCursor(sources.outputs, &RegionSliceSource::transfers), fields);
  stream.key("protocol");
  write_protocol(stream, layout.protocol, sources, named);
  stream.end_object();
  // No step above has to check for a failure: the stream keeps the first one and it comes out
  // here.
  return stream.finish();
}

}  // namespace hostx
