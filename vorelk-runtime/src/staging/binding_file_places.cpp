/*
 * Lays the files of the bindings end to end in one host file: each starts where the one before
 * ends, so sizes 10, 0 and 5 give offsets 0, 10 and 10.
 */
#include <limits>

#include "vorelk/propagate.hpp"
#include "vorelk/runtime/host_memory.hpp"
#include "vorelk/runtime/host_slices.hpp"

namespace vorelk_runtime {

std::expected<std::vector<BindingFilePlace>, RuntimeError> binding_file_places(
    std::span<const vorelk_package::Binding> bindings) {
  std::vector<BindingFilePlace> places;
  places.reserve(bindings.size());
  std::uint64_t cursor = 0;
  for (const auto& binding : bindings) {
    VORELK_TRY(const std::uint64_t size, binding_size(binding));
    // Compared by subtraction, since `cursor + size` could itself wrap.
    if (size > std::numeric_limits<std::uint64_t>::max() - cursor) {
      return std::unexpected(RuntimeError(std::string("host file offset overflow")));
    }
    places.push_back(BindingFilePlace{.file_offset = cursor, .size = size});
    cursor += size;
  }
  return places;
}

}  // namespace vorelk_runtime
