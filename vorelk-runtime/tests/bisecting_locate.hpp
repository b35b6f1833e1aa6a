#pragma once

// The refusal of build_host_layout located the long way, kept as the reference that the one-walk
// locate_host_layout_failure is compared with: each step of the build is taken again from the
// builder's error, the region slice to blame is found by bisecting the layouts of graph prefixes,
// and the error's text tells two sizing rules apart.

#include <optional>

#include "vorelk/runtime/layout_diagnosis.hpp"

namespace vorelk_runtime::test_support {

[[nodiscard]] std::optional<HostLayoutFailure> bisecting_locate_host_layout_failure(
    const ExecutableGraph& graph);

}  // namespace vorelk_runtime::test_support
