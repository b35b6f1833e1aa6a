#include "vorelk/runtime/host_layout_builder.hpp"

#include "checked.hpp"
#include "layout/assembly_check.hpp"
#include "layout/fast_layout.hpp"

namespace vorelk_runtime {

// A layout whose transfers cannot all be performed is refused with the first transfer's error,
// after every other step has succeeded.
std::expected<HostLayout, RuntimeError> build_host_layout(const ExecutableGraph& graph) {
  VORELK_TRY(HostLayout layout, detail::lay_out_host_memory(graph));
  VORELK_CHECK(detail::check_transfers_assemble(layout));
  return layout;
}

}  // namespace vorelk_runtime
