#pragma once

// Random inputs for the host map's property tests: graphs the layout builder accepts, layouts
// made record by record with no regard for consistency, and binding names mixing ASCII, the
// five XML specials and multi-byte UTF-8.

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "map_cases.hpp"

namespace host_map_test {

class RandomCases {
 public:
  explicit RandomCases(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t pick(std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng_);
  }
  bool chance(std::uint64_t percent) { return pick(0, 99) < percent; }

  // A valid UTF-8 name of 0 to `max_pieces` pieces.
  std::string name(std::size_t max_pieces) {
    static constexpr std::array<std::string_view, 16> PIECES = {"a",
                                                                "tensor",
                                                                "_",
                                                                "Z9",
                                                                "<",
                                                                "&",
                                                                "\"",
                                                                "'",
                                                                ">",
                                                                "\xC3\xA9" /* é */,
                                                                "\xC3\x9F" /* ß */,
                                                                "\xD0\xB4" /* д */,
                                                                "\xE5\xBC\xA0" /* 张 */,
                                                                "\xE9\x87\x8F" /* 量 */,
                                                                "\xF0\x9F\x98\x80" /* 😀 */,
                                                                " "};
    std::string result;
    const std::uint64_t pieces = pick(0, max_pieces);
    for (std::uint64_t index = 0; index < pieces; ++index) {
      result += PIECES[pick(0, PIECES.size() - 1)];
    }
    return result;
  }

  // A graph whose region slices plan in both directions: inputs within the exchange window on
  // the 32-byte grid, outputs ending below tile address 0x100000. Regions of a binding either
  // follow one another (several host slices of one binding on a page) or lie anywhere.
  ExecutableGraph graph() {
    ExecutableGraph result;
    result.host_inputs = bindings(/*to_tile=*/true);
    result.host_outputs = bindings(/*to_tile=*/false);
    return result;
  }

  // A layout made record by record: any pages, slices anywhere, file offsets in or out of the
  // bindings, overlaps and gaps.
  MapCase raw_case() {
    MapCase result;
    for (auto* direction : {&result.graph.host_inputs, &result.graph.host_outputs}) {
      const std::uint64_t count = pick(0, 4);
      for (std::uint64_t index = 0; index < count; ++index) {
        direction->push_back(named(name(5), {region(1, 0, pick(0, 9000), pick(0, 9000))}));
      }
    }
    const bool has_pages = chance(85);
    const auto data_pages = static_cast<std::uint32_t>(pick(0, 40));
    std::array<std::vector<HostSlice>, 2> slices;
    for (auto& lane : slices) {
      const std::uint64_t count = pick(0, 60);
      for (std::uint64_t index = 0; index < count; ++index) {
        const std::uint64_t page = pick(0, data_pages + 3);
        const std::uint64_t offset = chance(30) ? 0 : pick(0, 4200);
        const std::uint64_t size =
            chance(30) ? 4096 - std::min<std::uint64_t>(offset, 4096) : pick(0, 5000);
        lane.push_back({static_cast<std::uint32_t>(page), offset, pick(0, 40000), size});
      }
    }
    if (has_pages) {
      result.layout.protocol = protocol_of(data_pages, std::move(slices[0]), std::move(slices[1]));
    } else {
      result.layout.protocol.calls.push_back(
          {"graph", 0, 2, std::move(slices[0]), std::move(slices[1])});
    }
    return result;
  }

 private:
  std::vector<Binding> bindings(bool to_tile) {
    std::vector<Binding> result(pick(0, 4));
    for (Binding& binding : result) {
      binding.name = name(6);
      binding.dtype = "u8";
      const std::uint64_t count = pick(1, 4);
      const bool back_to_back = chance(60);
      std::uint64_t file = 0;
      for (std::uint64_t index = 0; index < count; ++index) {
        const std::uint64_t offset = back_to_back ? file : 32 * pick(0, 2000);
        RegionSlice slice = to_tile ? input_region(offset) : output_region(offset);
        file = offset + slice.size;
        binding.slices.push_back(slice);
      }
    }
    return result;
  }

  RegionSlice input_region(std::uint64_t file_offset) {
    const auto address = static_cast<std::uint32_t>(0x50000 + 32 * pick(0, 127));
    const std::uint64_t room = 0x54000 - address;
    return region(static_cast<std::uint32_t>(pick(0, 7)), address, file_offset,
                  std::min<std::uint64_t>(32 * pick(1, 400), room));
  }

  RegionSlice output_region(std::uint64_t file_offset) {
    const std::uint64_t size = chance(50) ? 32 * pick(1, 3000) : 4 * pick(1, 1500);
    return region(static_cast<std::uint32_t>(pick(0, 300)),
                  static_cast<std::uint32_t>(32 * pick(0, 2000)), file_offset, size);
  }

  std::mt19937_64 rng_;
};

}  // namespace host_map_test
