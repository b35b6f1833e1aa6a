#include "checks/check_table.hpp"

#include <array>

#include "checks/host_layout_paging_check.hpp"
#include "vorelk/check_runner.hpp"

namespace vorelk_runtime {

namespace {

// Every built-in check of the runtime; the runner runs and lists them in name order.
constexpr std::array<const check_runner::CheckDescriptor*, 1> CHECKS{
    &tests::HOST_LAYOUT_PAGES_LARGE_BINDINGS_CHECK,
};

}  // namespace

void main() {
  check_runner::run_static(CHECKS);
}

}  // namespace vorelk_runtime
