#include <array>

#include "checks/host_layout_paging_check.hpp"
#include "vorelk/check_runner.hpp"

namespace vorelk_runtime {

namespace {

// Every built-in check of the runtime, in the order the runner runs and lists them.
constexpr std::array<const check_runner::CheckDescriptor*, 1> CHECKS{
    &tests::HOST_LAYOUT_PAGES_LARGE_BINDINGS_CHECK,
};

}  // namespace

void main() {
  check_runner::run_static(CHECKS);
}

}  // namespace vorelk_runtime
