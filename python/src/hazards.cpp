// vorelk.runtime: the hazards of a layout, found before it runs, and the tile ranges a layout's
// programs reserve.

#include <vector>

#include "bindings.hpp"
#include "record_class.hpp"
#include "sequence_class.hpp"

namespace vorelk_python {

namespace rt = vorelk_runtime;

// Binds the records that describe a layout's hazards, graph warnings and reserved tile ranges,
// then the two functions that compute them. Records with an enumeration of their own are bound in
// three steps: the class is made and kept in a variable, the enumeration is placed inside it
// through type(), and fields() adds the attributes. The functions come last because their default
// arguments are converted to Python objects as they are defined.
void bind_hazards(py::module_& module) {
  // Bound first because both functions below use a ProgramMode as the default of mode.
  RecordClass<rt::ProgramMode>(
      module, "ProgramMode",
      "How a layout's programs run: each complete, or split between a coordinator program on "
      "coordinator_tile and a source program on the transfer's tile.")
      .fields();

  RecordClass<rt::LayoutTransferRef> transfer(
      module, "LayoutTransferRef",
      "A transfer of a layout: its phase, and its index in the layout's inputs or outputs.");
  using Phase = rt::LayoutTransferRef::Phase;
  // The scope is the class and not the module, so Python reaches this as LayoutTransferRef.Phase.
  // The dotted name repeats that path and has to follow if the class is renamed.
  bind_enum<Phase>(transfer.type(), "vorelk.runtime", "Phase", "LayoutTransferRef.Phase");
  transfer.fields();

  RecordClass<rt::LayoutPlace> place(
      module, "LayoutPlace",
      "A place whose bytes a run needs: region slice region_slice of host input or output "
      "binding binding, or the command word (binding and region_slice 0).");
  using Direction = rt::LayoutPlace::Direction;
  bind_enum<Direction>(place.type(), "vorelk.runtime", "Direction", "LayoutPlace.Direction");
  place.fields();

  // Belongs to no single record class, so it sits directly in the module and needs no dotted name.
  bind_enum<rt::HazardCause>(module, "vorelk.runtime", "HazardCause");

  RecordClass<rt::LayoutHazard> hazard(
      module, "LayoutHazard",
      "A write that lands on bytes still needed: bytes begin..end of the place, in a tile's "
      "memory or in host memory, written by the transfer writer with the cause, for the place "
      "writer_place; delivered_by is the transfer that delivered bytes that had arrived.");
  bind_enum<rt::LayoutHazard::Memory>(hazard.type(), "vorelk.runtime", "Memory",
                                      "LayoutHazard.Memory");
  hazard.fields();
  SequenceClass<rt::LayoutHazard>(module, "LayoutHazardSequence", "A sequence of LayoutHazard.");

  // The kind decides how begin and end are read. A ShapeMismatch with begin 128 and end 120 means
  // a shape of 128 bytes and a file of 120, so end may lie below begin and end - begin is not a
  // length. Only for UncoveredFileBytes are they a range.
  RecordClass<rt::GraphWarning> warning(
      module, "GraphWarning",
      "What a graph says inconsistently about one binding: ShapeMismatch (begin is the bytes of "
      "its shape, end its file size) or UncoveredFileBytes (file bytes begin..end that no region "
      "slice covers).");
  using Kind = rt::GraphWarning::Kind;
  bind_enum<Kind>(warning.type(), "vorelk.runtime", "Kind", "GraphWarning.Kind");
  warning.fields();
  SequenceClass<rt::GraphWarning>(module, "GraphWarningSequence", "A sequence of GraphWarning.");

  RecordClass<rt::LayoutHazards>(module, "LayoutHazards",
                                 "The hazards of a layout, in run order, and the inconsistencies "
                                 "of its graph.")
      .fields();

  RecordClass<rt::ReservedTileRange> reserved(
      module, "ReservedTileRange",
      "Bytes begin..end of a tile's memory that a layout's programs write.");
  using Use = rt::ReservedTileRange::Use;
  bind_enum<Use>(reserved.type(), "vorelk.runtime", "Use", "ReservedTileRange.Use");
  reserved.fields();
  SequenceClass<rt::ReservedTileRange>(module, "ReservedTileRangeSequence",
                                       "A sequence of ReservedTileRange.");

  // Both defaults are converted once, when def runs, not at each call. The layout has to come from
  // the same graph that is passed with it.
  module.def("find_layout_hazards", &rt::find_layout_hazards, py::arg("graph"), py::arg("layout"),
             py::arg("addresses") = rt::FIXED_HOST_TILE_ADDRESSES,
             py::arg("mode") = rt::ProgramMode{}, WithoutGil(),
             "Every hazard of the layout (built from graph) with its programs at addresses, run in "
             "mode, and every inconsistency of the graph. Raises vorelk.RuntimeError when the "
             "layout was not made from the graph or a program does not assemble at addresses.");
  // Takes no graph. Its defaults equal those of find_layout_hazards; a caller who passes other
  // addresses or another mode to one has to pass them to the other for both results to describe
  // the same run.
  module.def("reserved_tile_ranges", &rt::reserved_tile_ranges, py::arg("layout"),
             py::arg("addresses") = rt::FIXED_HOST_TILE_ADDRESSES,
             py::arg("mode") = rt::ProgramMode{}, WithoutGil(),
             "The tile ranges the layout's programs write, by tile and address: each tile's "
             "packet area and the command word.");
}

}  // namespace vorelk_python
