// The cache of decoded instruction words against the decoder itself.

#include "instruction_cache.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "vorelk/runtime.hpp"

namespace vorelk_device::detail {
namespace {

namespace ex = vorelk_exchange;
namespace rt = vorelk_runtime;

// Programs run one after another as in a run: assembled ones of many transfers and roles, longer
// and shorter than the one before, and copies of the one before with words changed, dropped or
// repeated. Every word read through the cache is the decoder's record of that word.
TEST(InstructionCache, GivesWhatTheDecoderGivesWhateverProgramCameBefore) {
  std::mt19937_64 rng(17);
  std::vector<std::vector<std::uint32_t>> assembled;
  for (std::uint32_t k = 0; k < 24; ++k) {
    const auto direction = k % 3 == 0 ? rt::HostDirection::ToTile : rt::HostDirection::ToHost;
    const rt::HostTransfer transfer{direction, static_cast<std::uint16_t>(k * 61),
                                    0x50400 + 0x40 * k, 64 + 4096 * k, 256 * (1 + k % 4)};
    for (const auto role : {rt::HostProgramRole::Complete, rt::HostProgramRole::Coordinator,
                            rt::HostProgramRole::Source}) {
      const auto program = rt::assemble_host_program(transfer, role, rt::FIXED_HOST_TILE_ADDRESSES);
      ASSERT_TRUE(program.has_value()) << program.error().message();
      assembled.push_back(program->instructions);
    }
  }

  InstructionCache cache;
  std::vector<std::uint32_t> program = assembled.front();
  for (int n = 0; n < 3000; ++n) {
    switch (rng() % 4) {
      case 0:
        program = assembled[rng() % assembled.size()];
        break;
      case 1:
        if (!program.empty()) {
          program[rng() % program.size()] = static_cast<std::uint32_t>(rng());
        }
        break;
      case 2:
        if (!program.empty()) {
          program.erase(program.begin() + static_cast<std::ptrdiff_t>(rng() % program.size()));
        }
        break;
      default:
        program.insert(program.begin() + static_cast<std::ptrdiff_t>(rng() % (program.size() + 1)),
                       program.empty() ? 0u : program[rng() % program.size()]);
        break;
    }
    const auto decoded = cache.decode(program);
    ASSERT_EQ(decoded.size(), program.size());
    for (std::size_t index = 0; index < program.size(); ++index) {
      ASSERT_EQ(decoded[index], ex::decode_instruction(program[index]))
          << "program " << n << " word " << index << ": " << std::hex << program[index];
    }
  }
}

}  // namespace
}  // namespace vorelk_device::detail
