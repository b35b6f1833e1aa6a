// The cache of decoded instruction words against the decoder itself, and programs run as the
// cache's summary of their records against the same programs run step by step.

#include "instruction_cache.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "device_test_support.hpp"
#include "program_run.hpp"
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

// One record of `word` with a field changed at random, encoded again (or any word at all): a
// set-immediate of another value or register, a put into another special register, a send of
// other words, from elsewhere or in another direction, a delay of other cycles.
std::uint32_t altered_word(std::mt19937_64& rng, std::uint32_t word) {
  ex::Instruction record = ex::decode_instruction(word);
  if (auto* set = std::get_if<ex::SetImmediateInstruction>(&record)) {
    if (rng() % 2 == 0) {
      set->immediate = static_cast<std::uint32_t>(rng() % (1u << 20));
    } else {
      set->general_register = static_cast<std::uint8_t>(rng() % 16);
    }
  } else if (auto* put = std::get_if<ex::PutSpecialFromM8Instruction>(&record)) {
    const std::uint8_t registers[] = {160, 166, 161, 0};
    put->special_register = registers[rng() % 4];
  } else if (auto* send = std::get_if<ex::SendInstruction>(&record)) {
    switch (rng() % 4) {
      case 0:
        send->base_word += static_cast<std::uint32_t>(rng() % 5);
        break;
      case 1:
        send->count_minus_one = static_cast<std::uint32_t>(rng() % 8);
        break;
      case 2:
        send->direction = static_cast<std::uint32_t>(rng() % 4);
        break;
      default:
        send->base_word = (1u << 18) - static_cast<std::uint32_t>(rng() % 4) - 1;  // the end
        break;
    }
  } else if (auto* delay = std::get_if<ex::DelayInstruction>(&record)) {
    delay->cycles = static_cast<std::uint32_t>(rng() % 100);
  }
  const auto encoded = ex::encode_instruction(record);
  return encoded && rng() % 8 != 0 ? *encoded : static_cast<std::uint32_t>(rng());
}

// Programs run one after another as a run gives them to one role's cache: assembled ones of many
// transfers and roles, most after one of the same role (one shape, other immediates), and copies
// with records altered, dropped or repeated, faulting ones too. Each runs as its summary with the
// cache and step by step without it, on memories of their own: the traces or faults, and every
// byte written, are the same.
TEST(InstructionCache, ProgramsRunAsTheirSummaryDoWhatTheirStepsDo) {
  std::mt19937_64 rng(23);
  constexpr std::size_t ROLES = 3;
  std::vector<std::vector<std::pair<ex::TileToHostProgram, std::uint16_t>>> assembled(ROLES);
  for (std::uint32_t k = 0; k < 24; ++k) {
    const auto direction = k % 3 == 0 ? rt::HostDirection::ToTile : rt::HostDirection::ToHost;
    const auto tile = static_cast<std::uint16_t>(k * 61 % 2048);
    const rt::HostTransfer transfer{direction, tile, 0x50400 + 0x40 * k, 64 + 4096 * k,
                                    256 * (1 + k % 4)};
    for (std::size_t role = 0; role < ROLES; ++role) {
      const auto program = rt::assemble_host_program(
          transfer, static_cast<rt::HostProgramRole>(role), rt::FIXED_HOST_TILE_ADDRESSES);
      ASSERT_TRUE(program.has_value()) << program.error().message();
      assembled[role].emplace_back(*program, tile);
    }
  }
  InstructionCache cache;
  DeviceMemory stepped_tiles(TileFill::pattern());
  DeviceMemory summarised_tiles(TileFill::pattern());
  test_support::Bytes stepped_host = test_support::random_bytes(rng, 0x20000);
  test_support::Bytes summarised_host = stepped_host;
  std::size_t role = 0;
  auto [program, tile] = assembled[0][0];
  std::size_t faults = 0;
  for (int n = 0; n < 2000; ++n) {
    auto& words = program.instructions;
    switch (rng() % 6) {
      case 0:
        role = rng() % ROLES;
        [[fallthrough]];
      case 1:
      case 2:
        std::tie(program, tile) = assembled[role][rng() % assembled[role].size()];
        break;
      case 3:
        if (!words.empty()) {
          auto& word = words[rng() % words.size()];
          word = altered_word(rng, word);
        }
        break;
      case 4:
        if (!words.empty()) {
          words.erase(words.begin() + static_cast<std::ptrdiff_t>(rng() % words.size()));
        }
        break;
      default:
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(rng() % (words.size() + 1)),
                     words.empty() ? 0u : words[rng() % words.size()]);
        break;
    }
    const ProgramPlacement at{tile, rt::HOST_PACKET_ADDRESS};
    const auto stepped = vorelk_device::execute_program(program, at, stepped_tiles, stepped_host);
    const auto summarised =
        execute_program(program, at, summarised_tiles, summarised_host, nullptr, &cache, {});
    ASSERT_EQ(stepped.has_value(), summarised.has_value()) << "program " << n;
    if (stepped) {
      ASSERT_EQ(*summarised, *stepped) << "program " << n;
    } else {
      ++faults;
      ASSERT_EQ(summarised.error().kind, stepped.error().kind) << "program " << n;
      ASSERT_EQ(summarised.error().instruction_index, stepped.error().instruction_index);
      ASSERT_EQ(summarised.error().detail, stepped.error().detail);
    }
    ASSERT_EQ(summarised_host, stepped_host) << "program " << n;
    ASSERT_EQ(summarised_tiles.allocated_pages(), stepped_tiles.allocated_pages());
    for (const auto& [_, t] : assembled[0]) {
      test_support::Bytes a(0x4000);
      test_support::Bytes b(0x4000);
      stepped_tiles.read(t, 0x50000, a);
      summarised_tiles.read(t, 0x50000, b);
      ASSERT_EQ(b, a) << "program " << n << " tile " << t;
    }
  }
  EXPECT_GT(faults, 100u);  // the altered programs do fault, at every kind of record
}

}  // namespace
}  // namespace vorelk_device::detail
