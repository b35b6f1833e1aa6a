#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: fuzz/corpus/<target>/<seed>.

Each seed is a small meaningful input, spelled in the terms of fuzz/byte_reader.hpp: integers
little-endian, and picks as a selector byte followed by what it selects. Run it again after
changing how a target reads its input; the files it writes are checked in.
"""

import pathlib
import shutil

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"

U32_MAX = 0xFFFFFFFF
U64_MAX = 0xFFFFFFFFFFFFFFFF


def u8(value):
    return bytes([value & 0xFF])


def u16(value):
    return (value & 0xFFFF).to_bytes(2, "little")


def u32(value):
    return (value & U32_MAX).to_bytes(4, "little")


def u64(value):
    return (value & U64_MAX).to_bytes(8, "little")


def raw(width, value):
    """A pick that takes every bit from the input (selector 0)."""
    return u8(0) + (value & ((1 << (8 * width)) - 1)).to_bytes(width, "little")


def edge(index):
    """A pick of exactly the index-th edge of the field (selector 6)."""
    return u8(6) + u8(index)


def below(count, value):
    return u8(value) if count <= 0x100 else u32(value)


def boolean(value):
    return u8(1 if value else 0)


NO_SHAPING = u16(0xFFFF)  # every shaping bit set: the fields stay as given


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


# ---- words_and_headers --------------------------------------------------------------------


def words_and_headers():
    def operands(send, setzi, special, selector, cycles, header):
        count, direction, base = send
        register, immediate = setzi
        tile, tile_address, host_offset, size = header
        return (raw(4, count) + raw(4, direction) + raw(4, base) + raw(1, register) +
                raw(4, immediate) + u8(special) + u8(selector) + raw(4, cycles) + raw(2, tile) +
                raw(4, tile_address) + raw(4, host_offset) + raw(4, size))

    # Arbitrary words: mode 1 is a format's fixed bits with operand bits from the input, mode 2 the
    # same with bit flips; headers: mode 1 a kind's opcode with field bits, mode 3 the encoder's
    # header with flips.
    def word_template(format_index, operand_bits):
        return u8(1) + below(10, format_index) + u32(operand_bits)

    def header_template(opcode_index, field_bits, word1, parity, small):
        return (u8(1) + below(4, opcode_index) + u32(field_bits) + u32(word1) + boolean(parity) +
                boolean(small))

    tail = (word_template(0, 0x0043A05B) + header_template(0, 0x00000000, 0x00000201, True, True) +
            word_template(2, 0x00800640) + u8(3) + below(3, 1) + below(64, 47) +
            word_template(9, 0) + header_template(2, 0x00050000, 0x00000404, True, False) +
            u8(2) + below(10, 4) + u32(0x48) + below(3, 2) + below(32, 18) + below(32, 3) +
            header_template(3, 0x00010000, 0x80000000, False, True))
    write("words_and_headers", "valid_operands",
          operands((1, 3, 0x1402C), (8, 0x640), 160, 1, 72, (5, 0x50000, 0x2000, 4)) + tail)
    write("words_and_headers", "long_header",
          operands((63, 7, 0x3FFFF), (15, 0xFFFFF), 166, 255, 1, (0x7FF, 0x53FE0, 0x40, 1024)) +
          tail)
    write("words_and_headers", "operands_past_their_fields",
          operands((64, 8, 0x40000), (16, 0x100000), 0, 0, 1 << 19, (0x800, 0x54000, 0x20000000, 60)) +
          tail)
    write("words_and_headers", "short_offset_at_its_reach",
          operands((0, 0, 0), (0, 0), 0, 0, 0, (0xFFF, 0x50020, 0x1FFFFFFC, 4)) + tail)
    write("words_and_headers", "empty", b"")


# ---- planners -----------------------------------------------------------------------------


def transfer(tile, tile_address, host_offset, size):
    return raw(2, tile) + raw(4, tile_address) + raw(4, host_offset) + raw(4, size) + NO_SHAPING


def planners():
    def seed(name, to_tile, fields, packet_address=0x50160, dummy=0x50020, rest=1):
        write("planners", name, boolean(to_tile) + transfer(*fields) + raw(4, packet_address) +
              raw(4, dummy) + u32(rest))

    seed("to_tile_across_pages", True, (0, 0x53000, 64, 4096))
    seed("to_tile_one_packet", True, (1234, 0x53FE0, 0x3FC4, 60))
    seed("to_tile_refused_unaligned_second_chunk", True, (0, 0x50000, 4092, 8))
    seed("to_host_across_pages", False, (0, 0x53000, 64, 4096), rest=7)
    seed("to_host_short_step", False, (3, 0x50000, 32, 200))
    seed("to_host_never_aligned", False, (0, 0, 4, 4200), rest=100)
    seed("to_host_ends_at_2_32", False, (0, 0x50000, 0xFFFFF000, 4096))
    seed("to_host_short_beyond_reach", False, (0, 0x50000, 0x1FFFFFC0, 100))
    seed("to_host_past_send_reach", False, (4095, 0xFFF00, 0, 512), packet_address=0xFFFF8)


# ---- programs -----------------------------------------------------------------------------


def programs():
    fixed_placement = u8(0)

    def placement(packet_address, command_address, zero_read_address):
        return (u8(1) + raw(4, packet_address) + u8(1) + raw(4, command_address) +
                raw(4, zero_read_address))

    def seed(name, direction, fields, role, at=fixed_placement, changes=b""):
        write("programs", name, below(3, direction) + transfer(*fields) + below(3, role) + at +
              changes)

    # The changes the verifier must refuse (word index, bit, dropped instruction), then a
    # neighbour: step index, sign, field.
    changes = u32(3) + below(32, 5) + u32(2) + below(8, 2) + boolean(True) + below(9, 2)
    seed("to_host_complete", 2, (0, 0x53000, 64, 4096), 0, changes=changes)
    seed("to_host_coordinator", 2, (2047, 0x50004, 0x1FFC, 0x1010), 1, changes=changes)
    seed("to_host_source", 2, (0, 0xFFFF0, 64, 16), 2, changes=changes)
    seed("to_tile_complete", 1, (1234, 0x53FE0, 0x3FC4, 60), 0, changes=changes)
    seed("to_tile_coordinator", 1, (7, 0x50000, 0, 1024), 1, changes=changes)
    seed("to_tile_receiver", 1, (7, 0x50040, 4096, 512), 2, changes=changes)
    seed("command_read", 0, (0, 0x50000, 0x1FFC, 4), 0, changes=changes)
    seed("command_read_as_source", 0, (0, 0x50000, 0x2000, 4), 2)
    seed("moved_placement", 2, (9, 0x50000, 0x40, 256), 0,
         at=placement(0xFFF00, 0x53FE0, 0x53FE0), changes=changes)
    seed("packet_words_past_send_reach", 2, (9, 0x50000, 0x40, 256), 0,
         at=placement(0xFFFF8, 0x50000, 0x50020))
    seed("to_host_data_ends_at_send_reach", 2, (9, 0xFFF00, 0x40, 256), 2, changes=changes)
    # A coordinator verified as that of a transfer that cannot be planned: its tile side ends at
    # 2^32 (tile address moved 32 down from 0), or its one Short packet starts past the reach of
    # a Short packet's host offset (host offset moved 64 down from 0).
    verified_as = u32(3) + below(32, 5) + u32(2)
    seed("coordinator_as_transfer_ending_past_2_32", 2, (512, 0, 4, 256), 1,
         changes=verified_as + below(8, 4) + boolean(False) + below(9, 1))
    seed("coordinator_as_short_packet_past_its_reach", 2, (2, 0, 0, 4), 1,
         changes=verified_as + below(8, 5) + boolean(False) + below(9, 2))
    seed("to_host_data_past_send_reach", 2, (7, 0xFFFC0, 0x40, 128), 0, changes=changes)


# ---- layout -------------------------------------------------------------------------------


def region(tile, tile_address, file_offset, size):
    return raw(4, tile) + raw(4, tile_address) + raw(8, file_offset) + raw(8, size) + NO_SHAPING


def bindings(*slice_lists):
    data = below(4, len(slice_lists))
    for slices in slice_lists:
        data += below(5, len(slices))
        for fields in slices:
            data += region(*fields)
    return data


def layout():
    far = 0x0F  # the flags that let a layout's data end pass 64 MiB

    def seed(name, inputs, outputs, flags=0):
        write("layout", name, u8(flags) + bindings(*inputs) + bindings(*outputs))

    seed("one_input_one_output", [[(0, 0x50000, 0, 4096)]], [[(3, 0x50000, 0, 200)]])
    seed("bindings_with_gaps_and_pages",
         [[(1, 0x50000, 32, 600), (2, 0x52000, 4000, 300)], [(0, 0x50000, 0, 64)]],
         [[(4095, 0x60000, 4, 5000)], [(5, 0x50000, 8, 8), (6, 0x50100, 0, 8)]])
    seed("outputs_only_past_short_reach", [], [[(0, 0, 0x20000000, 256)]], flags=far)
    seed("command_read_beyond_short_reach", [[(0, 0x50000, 0x1FFFFFF0 - 64, 4)]], [], flags=far)
    seed("binding_size_overflow", [[(0, 0x50000, U64_MAX - 0xFFF, 0x2000)]], [])
    seed("data_end_at_2_32", [], [[(0, 0, 0xFFFFFF00, 64)]])
    seed("tile_beyond_16_bits", [], [[(0x10000, 0x50000, 0, 64)]])
    seed("output_past_send_reach", [], [[(7, 0xFFFC0, 0, 128)]])
    seed("empty_graph", [], [])


# ---- runner_command_line ------------------------------------------------------------------


def runner_command_line():
    def seed(name, selector, *args):
        write("runner_command_line", name, u8(selector) + b"\0".join(a.encode() for a in args))

    seed("no_arguments", 0)
    seed("list", 1, "--list")
    seed("help", 0x80, "--help")
    seed("terse_filter", 2, "-q", "fuzz")
    seed("exact", 1, "--exact", "fuzz::passes")
    seed("skip_and_colour", 1, "--skip", "bench", "--color", "always")
    seed("many_options", 2, "--color=never", "--format", "terse", "--show-output", "--nocapture")
    seed("bench", 1, "--bench")
    seed("test_and_bench", 2, "--test", "--bench", "--include-ignored")
    seed("ignored_only", 1, "--ignored")
    seed("threads", 0, "--test-threads", "+3")
    seed("zero_threads", 0, "--test-threads=0")
    seed("unknown_option", 0, "--bogus")
    seed("missing_value", 0, "--format")
    seed("short_flags_with_help", 0x81, "-qh")
    seed("end_of_options", 1, "--", "--list")
    seed("flag_with_value", 1, "--list=yes")
    seed("repeated_option", 2, "--exact", "--exact")


# ---- device -------------------------------------------------------------------------------


def device():
    def start(assembled, host_pages, extra_64=False, pattern=True, fill=0):
        head = boolean(assembled) + below(3, host_pages) + boolean(extra_64) + boolean(pattern)
        return head if pattern else head + u8(fill)

    def assembled(name, direction, fields, role, changes=(), host_pages=2):
        data = start(True, host_pages) + below(3, direction) + below(3, role) + transfer(*fields)
        data += below(4, len(changes))
        for in_instructions, index, kind, bit in changes:
            data += boolean(in_instructions) + below(64, index) + below(3, kind) + below(32, bit)
        write("device", name, data)

    assembled("to_host_complete", 2, (5, 0x53000, 64, 256), 0)
    assembled("to_host_source_across_pages", 2, (1, 0x40000, 4032, 512), 2)
    assembled("to_tile_complete", 1, (2, 0x51000, 4096, 64), 0)
    assembled("to_tile_receiver", 1, (7, 0x53FE0, 0x3FC4, 60), 2)
    assembled("command_read", 0, (0, 0x50000, 4096, 4), 0)
    assembled("host_range_past_host_memory", 2, (5, 0x53000, 64, 256), 0, host_pages=0)
    # A send names its first word in 18 bits, so a program can be assembled for data that starts
    # below 0x100000 and runs past it; no layout holds such a transfer. The first ends exactly at
    # 0x100000 and runs; the others read 8 bytes past it.
    assembled("to_host_complete_ending_at_send_reach", 2, (0, 0xFFFF4, 64, 12), 0)
    assembled("to_host_complete_past_send_reach", 2, (0, 0xFFFFC, 64, 12), 0)
    assembled("to_host_source_past_send_reach", 2, (3, 0xFFFFC, 64, 12), 2)
    assembled("to_host_coordinator_past_send_reach", 2, (3, 0xFFFFC, 64, 12), 1)
    assembled("flipped_header_bit", 2, (5, 0x53000, 64, 256), 0, changes=[(False, 0, 0, 31)])
    assembled("dropped_data_send", 2, (5, 0x53000, 64, 256), 0, changes=[(True, 12, 1, 0)])
    assembled("doubled_header_send", 2, (5, 0x53000, 64, 256), 0, changes=[(True, 11, 2, 0)])
    # An arbitrary program: tile 1, packet address 0x50160, one tile-to-host header of 8 bytes
    # to host offset 0, then sends of the header pair and of two data words.
    arbitrary = (start(False, 1) + boolean(True) + below(8, 1) + u8(6) + u8(0) + below(12, 1) +
                 below(6, 1) + below(0x800, 0) + below(256, 1) + below(48, 2) + below(8, 6) +
                 below(8, 0) + below(8, 7) + below(64, 1) + below(256, 0))
    write("device", "arbitrary_header_and_data", arbitrary)


def main():
    for name in ("words_and_headers", "planners", "programs", "layout", "runner_command_line",
                 "device"):
        shutil.rmtree(CORPUS / name, ignore_errors=True)
    words_and_headers()
    planners()
    programs()
    layout()
    runner_command_line()
    device()


if __name__ == "__main__":
    main()
