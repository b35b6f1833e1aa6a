// vorelk-check: hands the table of the runtime's built-in checks to the check runner, which runs
// the selected ones and exits 0 when they pass, 101 when one fails.

#include <array>

#include "checks/host_layout_paging_check.hpp"
#include "vorelk/check_runner.hpp"

namespace {

// Every built-in check of the runtime; the runner runs and lists them in name order.
constexpr std::array<const check_runner::CheckDescriptor*, 1> CHECKS{
    &vorelk_runtime::tests::HOST_LAYOUT_PAGES_LARGE_BINDINGS_CHECK,
};

}  // namespace

int main(int argc, char** argv) {
  return check_runner::start(argc, argv, [] { check_runner::run_static(CHECKS); });
}
