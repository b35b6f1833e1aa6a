// vorelk.exchange: instruction words, host packet headers, host transfer planning, the tile
// programs of host transfers and their sizes, and decoding words back into records and encoding
// the records again.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bindings.hpp"
#include "record_class.hpp"
#include "sequence_class.hpp"

namespace vorelk_python {

namespace ex = vorelk_exchange;

namespace {

// Argument names shared by the planners, assemblers and measures of one transfer.
#define VORELK_TRANSFER_ARGUMENTS \
  py::arg("physical_tile"), py::arg("tile_address"), py::arg("host_offset"), py::arg("bytes")

// Fills a Python module with the records, constants and functions of vorelk_exchange;
// bind_exchange runs the helpers one after another. Most functions are bound by address, so
// pybind11 takes parameter types from the C++ signature and only the names are given here. Two go
// through lambdas: one hands chunks to a Python callable, the other turns a vector into a span.
// Record classes come from RecordClass, whose fields() adds one attribute for each entry of the
// record's field table. Helpers that bind both records and functions bind the records first.
void bind_records(py::module_& module) {
  bind_enum<ex::HostPacketSize>(module, "vorelk.exchange", "HostPacketSize");
  // The RecordClass object is a temporary: the Python class outlives it because pybind11 stores
  // the class as an attribute of the module. fields() has to run once for each record type.
  // Without it the class has no field attributes, and a second call would append the table to the
  // static RecordInfo<T>::fields again.
  RecordClass<ex::HostPacketHeader>(module, "HostPacketHeader",
                                    "The two-word header that leads every host packet.")
      .fields();
  RecordClass<ex::HostTransferChunk>(module, "HostTransferChunk",
                                     "One planned packet of a host transfer.")
      .fields();
  SequenceClass<ex::HostTransferChunk>(module, "HostTransferChunkSequence",
                                       "A sequence of HostTransferChunk.");
  RecordClass<ex::TileToHostProgram>(
      module, "TileToHostProgram",
      "Instruction words in execution order, and the words the program's sends read from tile "
      "memory: packet_words[k] lies at packet_address + 4 * k. Both are U32Sequence objects "
      "over the program's own storage (buffer protocol: memoryview, numpy.asarray).")
      .fields();
  RecordClass<ex::ProgramSize>(module, "ProgramSize",
                               "The number of instruction words and packet words of a program.")
      .fields();
  RecordClass<ex::TransferShape>(module, "TransferShape",
                                 "What planning a transfer gives, without its packets.")
      .fields();
}

// Binds the seven record classes a word can decode to, then joins them into the union Instruction.
// Each module.attr(...) in the union looks up a class by name, so all seven have to be bound
// before it, and a misspelt name fails with AttributeError at import rather than at compile time.
// A new kind of instruction record needs its own entry in the union too, or isinstance(x,
// Instruction) is false for it.
void bind_decoded_records(py::module_& module) {
  RecordClass<ex::SendInstruction>(
      module, "SendInstruction",
      "Sends count_minus_one + 1 words from tile word address base_word in `direction`.")
      .fields();
  RecordClass<ex::PutSpecialFromM8Instruction>(
      module, "PutSpecialFromM8Instruction",
      "Copies general register m8 into special register `special_register`.")
      .fields();
  RecordClass<ex::SetImmediateInstruction>(
      module, "SetImmediateInstruction",
      "Loads `immediate` (20 bits) into general register m`general_register` (4 bits).")
      .fields();
  RecordClass<ex::SansInstruction>(module, "SansInstruction", "A sans word.").fields();
  RecordClass<ex::DelayInstruction>(module, "DelayInstruction", "Waits `cycles` cycles (19 bits).")
      .fields();
  using ex::FixedWord;
  bind_enum<FixedWord>(module, "vorelk.exchange", "FixedWord");
  RecordClass<ex::FixedInstruction>(module, "FixedInstruction",
                                    "One of the fixed words of the host transfer programs.")
      .fields();
  RecordClass<ex::UnknownInstruction>(module, "UnknownInstruction",
                                      "A word that none of the encoders produces.")
      .fields();
  // What decode_instruction gives: one of these records. isinstance(x, Instruction) works.
  module.attr("Instruction") = module.attr("SendInstruction") |
                               module.attr("PutSpecialFromM8Instruction") |
                               module.attr("SetImmediateInstruction") |
                               module.attr("SansInstruction") | module.attr("DelayInstruction") |
                               module.attr("FixedInstruction") | module.attr("UnknownInstruction");
  // DecodedHostPacketHeader is bound after the union and stays out of it: it describes a packet
  // header, not an instruction word, so isinstance(header, Instruction) is false.
  bind_enum<ex::HostPacketKind>(module, "vorelk.exchange", "HostPacketKind");
  RecordClass<ex::DecodedHostPacketHeader>(module, "DecodedHostPacketHeader",
                                           "The fields of a host packet header.")
      .fields();
}

// Each assignment converts the C++ value to a Python int or str once, while the module is being
// set up. Python therefore holds copies: rebinding one of these attributes from Python changes
// nothing in the C++ planners and encoders.
void bind_constants(py::module_& module) {
  module.attr("HOST_TILE_MUX_BASE") = ex::HOST_TILE_MUX_BASE;
  module.attr("HOST_PAGE_BYTES") = ex::HOST_PAGE_BYTES;
  module.attr("MAX_HOST_TILE") = ex::MAX_HOST_TILE;
  module.attr("MAX_HOST_READ_TILE") = ex::MAX_HOST_READ_TILE;
  module.attr("EXCHANGE_ADDRESS_BASE") = ex::EXCHANGE_ADDRESS_BASE;
  module.attr("EXCHANGE_ADDRESS_END") = ex::EXCHANGE_ADDRESS_END;
  module.attr("EXCHANGE_ADDRESS_UNIT_BYTES") = ex::EXCHANGE_ADDRESS_UNIT_BYTES;
  module.attr("BYTES_PER_WORD") = ex::BYTES_PER_WORD;
  module.attr("SHORT_PACKET_MIN_BYTES") = ex::SHORT_PACKET_MIN_BYTES;
  module.attr("SHORT_PACKET_MAX_BYTES") = ex::SHORT_PACKET_MAX_BYTES;
  module.attr("SHORT_PACKET_UNIT_BYTES") = ex::SHORT_PACKET_UNIT_BYTES;
  module.attr("LONG_PACKET_MIN_BYTES") = ex::LONG_PACKET_MIN_BYTES;
  module.attr("LONG_PACKET_MAX_BYTES") = ex::LONG_PACKET_MAX_BYTES;
  module.attr("LONG_PACKET_UNIT_BYTES") = ex::LONG_PACKET_UNIT_BYTES;
  module.attr("SHORT_HOST_OFFSET_END") = ex::SHORT_HOST_OFFSET_END;
  module.attr("HOST_TO_TILE_LONG_MAX_BYTES") = ex::HOST_TO_TILE_LONG_MAX_BYTES;
  module.attr("TILE_TO_HOST_LONG_MAX_BYTES") = ex::TILE_TO_HOST_LONG_MAX_BYTES;
  module.attr("SHORT_STEP_BYTES") = ex::SHORT_STEP_BYTES;
  module.attr("SEND_ADDRESS_END") = ex::SEND_ADDRESS_END;
  // The text constants go through an explicit std::string, which pybind11 decodes as UTF-8 into a
  // str. Bytes that are not valid UTF-8 would make the import fail.
  module.attr("SEND_OPERAND_TEXT") = std::string(ex::SEND_OPERAND_TEXT);
  module.attr("SET_IMMEDIATE_OPERAND_TEXT") = std::string(ex::SET_IMMEDIATE_OPERAND_TEXT);
  module.attr("DELAY_OPERAND_TEXT") = std::string(ex::DELAY_OPERAND_TEXT);
  module.attr("FIXED_WORD_TEXT") = std::string(ex::FIXED_WORD_TEXT);
  module.attr("UNKNOWN_WORD_TEXT") = std::string(ex::UNKNOWN_WORD_TEXT);
}

// The names in py::arg are matched to the C++ parameters by position. pybind11 checks their number
// at compile time but not their order, so two swapped names of the same type would compile and
// send keyword arguments to the wrong parameters.
void bind_words_and_headers(py::module_& module) {
  module.def("encode_send", &ex::encode_send, py::arg("count_minus_one"), py::arg("direction"),
             py::arg("base_word"));
  module.def("sans", &ex::sans, py::arg("selector"));
  module.def("host_to_tile_packet", &ex::host_to_tile_packet, VORELK_TRANSFER_ARGUMENTS);
  // Does not use the shared argument macro, because this function takes no tile address: it has
  // three parameters, and the macro's four names would not compile.
  module.def("tile_to_host_packet", &ex::tile_to_host_packet, py::arg("physical_tile"),
             py::arg("host_offset"), py::arg("bytes"));
  module.def("zero_byte_read_packet", &ex::zero_byte_read_packet, py::arg("physical_tile"),
             py::arg("dummy_tile_address"));
  // The record given here is what format_instruction prints and encode_instruction turns back into
  // a word; decode_host_packet_header, format_header and encode_host_packet_header form the same
  // trio for headers.
  module.def("decode_instruction", &ex::decode_instruction, py::arg("word"));
  module.def("decode_host_packet_header", &ex::decode_host_packet_header, py::arg("header"));
  module.def("encode_instruction", &ex::encode_instruction, py::arg("instruction"),
             "The word of an instruction record: the inverse of decode_instruction. Raises "
             "vorelk.ExchangeError (kind Schedule) for a record no word decodes to.");
  module.def("encode_host_packet_header", &ex::encode_host_packet_header, py::arg("header"),
             "The header of a header record: the inverse of decode_host_packet_header. Raises "
             "vorelk.ExchangeError (kind HostPacket) for a record no header decodes to.");
  module.def("format_instruction", &ex::format_instruction, py::arg("instruction"));
  module.def("format_header", &ex::format_header, py::arg("header"));
  module.def("quoted_text", &ex::quoted_text, py::arg("text"));
}

void bind_planning(py::module_& module) {
  module.def("plan_host_to_tile", &ex::plan_host_to_tile, VORELK_TRANSFER_ARGUMENTS);
  module.def("plan_tile_to_host", &ex::plan_tile_to_host, VORELK_TRANSFER_ARGUMENTS);
  // Takes its integers at fixed widths, so the range check happens during argument conversion. A
  // tile of 65536 does not fit std::uint16_t and a bytes of -1 does not fit std::uint32_t; either
  // way the caster reports no match and Python sees a TypeError before the planner runs. There is
  // no WithoutGil() here, since the sink is Python code and needs the interpreter lock.
  module.def(
      "plan_host_to_tile_each",
      [](std::uint16_t tile, std::uint32_t address, std::uint32_t host, std::uint32_t bytes,
         const py::function& sink) {
        // Gives the sink a record of its own, made as __copy__ makes one, so Python may keep it
        // after the planner has moved on. The sink's return value is ignored, so returning False
        // does not stop the planning; an exception raised in it leaves this lambda as
        // py::error_already_set.
        auto hand_over = [&](const ex::HostTransferChunk& chunk) {
          sink(Ref<ex::HostTransferChunk>::owned(chunk));
        };
        return ex::plan_host_to_tile_each(tile, address, host, bytes, hand_over);
      },
      VORELK_TRANSFER_ARGUMENTS, py::arg("sink"),
      "Plans like plan_host_to_tile, but calls sink(chunk) for each chunk instead of collecting "
      "them. A transfer that cannot be planned is refused before any chunk is handed over.");
  module.def("host_to_tile_shape", &ex::host_to_tile_shape, VORELK_TRANSFER_ARGUMENTS);
  module.def("tile_to_host_shape", &ex::tile_to_host_shape, VORELK_TRANSFER_ARGUMENTS);
  module.def("tile_to_host_long_only", &ex::tile_to_host_long_only, VORELK_TRANSFER_ARGUMENTS);
  module.def("is_single_host_to_tile_transfer", &ex::is_single_host_to_tile_transfer,
             VORELK_TRANSFER_ARGUMENTS);
  // Needs only the host offset and the size, while count_tile_to_host_packets below takes the
  // whole transfer, so the two counts cannot be called with the same keyword arguments.
  module.def("host_to_tile_packet_count", &ex::host_to_tile_packet_count, py::arg("host_offset"),
             py::arg("bytes"));
  module.def("count_tile_to_host_packets", &ex::count_tile_to_host_packets,
             VORELK_TRANSFER_ARGUMENTS);
  // The limit for long packets is the caller's to pass; bind_constants exposes
  // HOST_TO_TILE_LONG_MAX_BYTES and TILE_TO_HOST_LONG_MAX_BYTES, one for each direction.
  module.def("next_packet_bytes", &ex::next_packet_bytes, py::arg("host_offset"),
             py::arg("remaining"), py::arg("long_max_bytes"));
}

// The functions that build instructions carry WithoutGil(), while the measure functions do not.
// Code bound with it must not touch Python objects, so a callback like the sink of
// plan_host_to_tile_each has no place among them.
void bind_programs(py::module_& module) {
  module.def("assemble_host_to_tile_program", &ex::assemble_host_to_tile_program,
             VORELK_TRANSFER_ARGUMENTS, py::arg("packet_address"), WithoutGil());
  module.def("assemble_host_to_tile_coordinator_program",
             &ex::assemble_host_to_tile_coordinator_program, py::arg("packet_address"),
             WithoutGil());
  module.def("assemble_host_to_tile_receiver_program", &ex::assemble_host_to_tile_receiver_program,
             VORELK_TRANSFER_ARGUMENTS, py::arg("packet_address"), WithoutGil());
  // The lambda takes a vector because a span owns nothing: the converted chunks need an owner for
  // as long as the C++ function reads them, and the vector outlives the call. By then they are
  // plain C++ records, so the body uses no Python object and can carry WithoutGil().
  module.def(
      "tile_to_host_source_instructions",
      [](std::uint16_t tile, const std::vector<ex::HostTransferChunk>& chunks,
         std::uint32_t packet_address) {
        return ex::tile_to_host_source_instructions(tile, std::span(chunks), packet_address);
      },
      py::arg("physical_tile"), py::arg("chunks"), py::arg("packet_address"), WithoutGil());
  module.def("tile_to_host_coordinator_instructions", &ex::tile_to_host_coordinator_instructions,
             py::arg("xreq_address"), WithoutGil());
  module.def("assemble_tile_to_host_program", &ex::assemble_tile_to_host_program,
             VORELK_TRANSFER_ARGUMENTS, py::arg("packet_address"), py::arg("dummy_tile_address"),
             WithoutGil());
  module.def("assemble_tile_to_host_source_program", &ex::assemble_tile_to_host_source_program,
             VORELK_TRANSFER_ARGUMENTS, py::arg("packet_address"), py::arg("dummy_tile_address"),
             WithoutGil());
  module.def("assemble_tile_to_host_coordinator_program",
             &ex::assemble_tile_to_host_coordinator_program, py::arg("packet_address"),
             py::arg("header_count"), WithoutGil());
  module.def("assemble_host_command_read_program", &ex::assemble_host_command_read_program,
             py::arg("packet_address"), py::arg("destination_address"), py::arg("host_offset"),
             WithoutGil());
  // The three measures here take the same argument names, in the same order, as the assemblers of
  // the same programs, so one set of keyword arguments serves for both. Keep each pair in step
  // when a parameter is added.
  module.def("measure_host_to_tile_program", &ex::measure_host_to_tile_program,
             VORELK_TRANSFER_ARGUMENTS, py::arg("packet_address"));
  module.def("measure_tile_to_host_program", &ex::measure_tile_to_host_program,
             VORELK_TRANSFER_ARGUMENTS, py::arg("packet_address"), py::arg("dummy_tile_address"));
  module.def("measure_host_command_read_program", &ex::measure_host_command_read_program,
             py::arg("packet_address"), py::arg("destination_address"), py::arg("host_offset"));
}

// The sizes of the two halves of a split program, measured without assembling.
void bind_split_program_sizes(py::module_& module) {
  RecordClass<ex::MeasuredTransfer>(module, "MeasuredTransfer",
                                    "The transfer a split program's half is measured for.")
      .fields();
  RecordClass<ex::MeasuredPlacement>(
      module, "MeasuredPlacement",
      "Where a split program's half is placed: its packet address, and the zero-byte read's "
      "address of a to-host source.")
      .fields();
  // The coordinator measures take plain integers, as their assemblers do. The receiver and source
  // measures instead take the two records bound above, as transfer and at, so the flat arguments
  // of their assemblers have to be packed into a MeasuredTransfer and a MeasuredPlacement first.
  module.def("measure_host_to_tile_coordinator_program",
             &ex::measure_host_to_tile_coordinator_program, py::arg("packet_address"));
  module.def("measure_host_to_tile_receiver_program", &ex::measure_host_to_tile_receiver_program,
             py::arg("transfer"), py::arg("at"));
  module.def("measure_tile_to_host_source_program", &ex::measure_tile_to_host_source_program,
             py::arg("transfer"), py::arg("at"));
  module.def("measure_tile_to_host_coordinator_program",
             &ex::measure_tile_to_host_coordinator_program, py::arg("packet_address"),
             py::arg("header_count"));
}

#undef VORELK_TRANSFER_ARGUMENTS

}  // namespace

// The record classes come before the functions that take or give them. No function bound here has
// a default argument, so no record has to be converted while the module is being set up.
void bind_exchange(py::module_& module) {
  bind_records(module);
  bind_decoded_records(module);
  bind_constants(module);
  bind_words_and_headers(module);
  bind_planning(module);
  bind_programs(module);
  bind_split_program_sizes(module);
}

}  // namespace vorelk_python
