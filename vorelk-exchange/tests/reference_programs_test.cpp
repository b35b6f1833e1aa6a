// The assemblers decide in constant time whether a program can be made and then write its words
// in one pass; the plain forms plan first and check every word as they make it. Both must give
// the same program, word for word, or the same first error.

#include "reference_programs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "edge_arguments.hpp"
#include "reference_planner.hpp"
#include "test_support.hpp"

namespace vorelk_exchange {
namespace {

using test_support::EdgeArguments;

// The arguments are drawn in separate statements, not inside a call, because C++ leaves the
// evaluation order of call arguments open and the sequence of draws would then depend on the
// compiler. Adding or moving a draw changes what the later ones receive.
TEST(AssemblersAgreeWithTheirPlainForms, OnEdgeArguments) {
  EdgeArguments args(0x5EED0201);
  // Successes per assembler: host-to-tile complete, its receiver, tile-to-host complete, its
  // source. Two equal errors also count as agreement, so these tallies show that real programs
  // were compared too.
  int programs[4] = {0, 0, 0, 0};
  for (int iteration = 0; iteration < 20000; ++iteration) {
    const std::uint16_t tile = args.tile();
    const std::uint32_t host_offset = args.host_offset();
    const std::uint32_t packet_address = args.packet_address();
    // std::hex comes after the tile, so the tile prints in decimal and the offsets and addresses
    // in hexadecimal.
    SCOPED_TRACE(::testing::Message() << "tile " << tile << std::hex << ", host offset 0x"
                                      << host_offset << ", packet address 0x" << packet_address);

    const std::uint32_t read_address = args.read_address();
    const std::uint32_t packet_bytes = args.packet_bytes();
    const auto to_tile = assemble_host_to_tile_program(tile, read_address, host_offset,
                                                       packet_bytes, packet_address);
    // Two expected values are equal only if both hold equal programs or both hold equal errors, so
    // this one comparison covers the words, the choice of error and whether there is a program at
    // all.
    ASSERT_EQ(to_tile, reference::assemble_host_to_tile_program(tile, read_address, host_offset,
                                                                packet_bytes, packet_address))
        << "complete, to 0x" << read_address << ", 0x" << packet_bytes << " bytes";
    const auto receiver = assemble_host_to_tile_receiver_program(tile, read_address, host_offset,
                                                                 packet_bytes, packet_address);
    ASSERT_EQ(receiver, reference::assemble_host_to_tile_receiver_program(
                            tile, read_address, host_offset, packet_bytes, packet_address))
        << "receiver, to 0x" << read_address << ", 0x" << packet_bytes << " bytes";

    const std::uint32_t tile_address = args.tile_address();
    const std::uint32_t bytes = args.bytes();
    // The dummy address goes into the zero-byte read header that closes the packet words, so an
    // unsuitable one refuses the program even when the transfer itself can be planned.
    const std::uint32_t dummy = args.read_address();
    const auto complete = assemble_tile_to_host_program(tile, tile_address, host_offset, bytes,
                                                        packet_address, dummy);
    ASSERT_EQ(complete, reference::assemble_tile_to_host_program(tile, tile_address, host_offset,
                                                                 bytes, packet_address, dummy))
        << "complete, from 0x" << tile_address << ", 0x" << bytes << " bytes, dummy 0x" << dummy;
    // The same arguments can succeed here and fail for the complete program, which alone sends the
    // xreq words after the close header. With one chunk at packet address 0xFFFF0 those words lie
    // at 0xFFFF0 + 8 + 8 = 0x100000, past the send's reach.
    const auto source = assemble_tile_to_host_source_program(tile, tile_address, host_offset, bytes,
                                                             packet_address, dummy);
    ASSERT_EQ(source, reference::assemble_tile_to_host_source_program(
                          tile, tile_address, host_offset, bytes, packet_address, dummy))
        << "source, from 0x" << tile_address << ", 0x" << bytes << " bytes, dummy 0x" << dummy;

    // Written once into storage of exactly the program's size.
    for (const auto* program : {&complete, &source}) {
      // The loop goes over pointers because a copied vector gets its own allocation, which could
      // hide spare capacity in the original.
      if (program->has_value()) {
        // Reserving too much leaves capacity above size, and so usually does growing past a
        // reservation that was too small; equality catches both.
        ASSERT_EQ((*program)->instructions.capacity(), (*program)->instructions.size());
        ASSERT_EQ((*program)->packet_words.capacity(), (*program)->packet_words.size());
      }
    }

    programs[0] += to_tile.has_value() ? 1 : 0;
    programs[1] += receiver.has_value() ? 1 : 0;
    programs[2] += complete.has_value() ? 1 : 0;
    programs[3] += source.has_value() ? 1 : 0;
  }
  for (const int made : programs) {
    // More than 100 of the 20000 iterations must yield a program. EXPECT lets the loop report each
    // assembler that falls short.
    EXPECT_GT(made, 100);
  }
}

// The planners prove a transfer plannable in constant time and then cut it without checking each
// header; the plain planner checks every header as it cuts.
TEST(PlannersAgreeWithTheirPlainForms, OnEdgeArguments) {
  EdgeArguments args(0x5EED0203);
  int planned[2] = {0, 0};
  for (int iteration = 0; iteration < 20000; ++iteration) {
    const std::uint16_t tile = args.tile();
    const std::uint32_t host_offset = args.host_offset();
    // Even iterations use five times a packet_bytes() draw and odd ones a plain bytes() draw; both
    // directions then plan the same length.
    const std::uint32_t bytes = iteration % 2 == 0 ? args.packet_bytes() * 5 : args.bytes();
    SCOPED_TRACE(::testing::Message() << "tile " << tile << std::hex << ", host offset 0x"
                                      << host_offset << ", bytes 0x" << bytes);
    const std::uint32_t read_address = args.read_address();
    const auto to_tile = plan_host_to_tile(tile, read_address, host_offset, bytes);
    ASSERT_EQ(to_tile, reference::plan_host_to_tile(tile, read_address, host_offset, bytes))
        << "to tile 0x" << read_address;
    // Declared inside the loop so that each iteration starts with no chunks collected.
    std::vector<HostTransferChunk> handed;
    const auto collect = [&handed](const HostTransferChunk& chunk) { handed.push_back(chunk); };
    const auto each = plan_host_to_tile_each(tile, read_address, host_offset, bytes, collect);
    // Only success or refusal is compared for the callback form, not which error it returns.
    ASSERT_EQ(each.has_value(), to_tile.has_value());
    // The chunks must arrive in plan order. For a refusal the expected list is empty, so the whole
    // transfer has to be judged before the first callback; a caller that acts on chunks as they
    // come has nothing to undo.
    ASSERT_EQ(handed, to_tile ? *to_tile : std::vector<HostTransferChunk>{})
        << "a refused plan hands nothing over";

    const std::uint32_t tile_address = args.tile_address();
    const auto to_host = plan_tile_to_host(tile, tile_address, host_offset, bytes);
    ASSERT_EQ(to_host, reference::plan_tile_to_host(tile, tile_address, host_offset, bytes))
        << "from tile 0x" << tile_address;
    planned[0] += to_tile.has_value() ? 1 : 0;
    planned[1] += to_host.has_value() ? 1 : 0;
  }
  // Guards against a run in which nearly all plans are refused and the comparisons above match
  // little but errors.
  EXPECT_GT(planned[0], 300);
  EXPECT_GT(planned[1], 500);
}

// The counts that size storage before planning, and the single-packet test, against the plans
// themselves.
TEST(PacketCountsAgreeWithPlanning, OnEdgeArguments) {
  EdgeArguments args(0x5EED0202);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    const std::uint16_t tile = args.tile();
    const std::uint32_t host_offset = args.host_offset();
    const std::uint32_t bytes = args.bytes();
    SCOPED_TRACE(::testing::Message() << "tile " << tile << std::hex << ", host offset 0x"
                                      << host_offset << ", bytes 0x" << bytes);
    const std::uint32_t read_address = args.read_address();
    const auto to_tile = plan_host_to_tile(tile, read_address, host_offset, bytes);
    if (to_tile) {
      // This count takes neither the tile nor its address and so cannot report a refusal over
      // them; it is compared only where a plan exists.
      ASSERT_EQ(host_to_tile_packet_count(host_offset, bytes), to_tile->size());
    }
    // A refused transfer must give false, just like one of several packets. The && also keeps a
    // refused plan from being dereferenced.
    ASSERT_EQ(is_single_host_to_tile_transfer(tile, read_address, host_offset, bytes),
              to_tile && to_tile->size() == 1);
    const std::uint32_t tile_address = args.tile_address();
    const auto to_host = plan_tile_to_host(tile, tile_address, host_offset, bytes);
    const auto count = count_tile_to_host_packets(tile, tile_address, host_offset, bytes);
    if (to_host) {
      // Holds only if count has a value. For example, 25600 bytes from tile address 0x1000 to host
      // offset 0 plan into 100 packets of 256 bytes, so the count must be 100.
      ASSERT_EQ(count, to_host->size());
    } else {
      // Unlike the host-to-tile count, this one receives all the planner's arguments, so it must
      // refuse the same transfers with the same error.
      ASSERT_EQ(count, std::unexpected(to_host.error()));
    }
  }
}

}  // namespace
}  // namespace vorelk_exchange
