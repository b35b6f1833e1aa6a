#pragma once

// A host-visible tensor of a compiled graph and where its bytes lie in tile memory.

#include <cstdint>
#include <string>
#include <vector>

namespace vorelk_package {

// One stretch of a binding's file that lies contiguously in the memory of one tile.
struct RegionSlice {
  std::uint32_t tile = 0;          // physical tile; the runtime requires it to fit in 16 bits
  std::uint32_t tile_address = 0;  // byte address of the stretch in that tile's memory
  std::uint64_t file_offset = 0;   // byte offset of the stretch within the binding's file
  std::uint64_t size = 0;          // length in bytes; the runtime requires it to fit in 32 bits

  friend bool operator==(const RegionSlice&, const RegionSlice&) = default;
};

// A named tensor that the host writes into the device (host input) or reads from it (host
// output). Its bytes, in order, make up the binding's file; the region slices may leave gaps
// and need not be sorted. The host layout reads only `slices`.
struct Binding {
  std::string name;
  std::string dtype;  // element type as a short name, e.g. "u8"
  std::vector<std::uint32_t> shape;
  std::vector<RegionSlice> slices;

  friend bool operator==(const Binding&, const Binding&) = default;
};

}  // namespace vorelk_package
