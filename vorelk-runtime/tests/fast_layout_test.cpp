// The fast layout against the plain layout, kernel by kernel: on random graphs drawn mostly of
// the bindings that one kernel lays out, errors included, the builder gives exactly what the
// plain layout gives, and every sequence of a layout it builds holds exactly its records.

#include <gtest/gtest.h>

#include <string>

#include "layout/binding_class.hpp"
#include "layout/plain_layout.hpp"
#include "layout_test_support.hpp"
#include "random_graphs.hpp"
#include "vorelk/runtime/host_layout_builder.hpp"

namespace vorelk_runtime::detail {
namespace {

using test_support::GraphGenerator;

// The bindings of `kind` that the fast layout laid out for the graph: none when it could not
// prove the graph plannable and laid it out plainly.
int bindings_laid_out_as(const ExecutableGraph& g, BindingKind kind) {
  const auto inputs = classify_direction(LayoutDirection::Inputs, g.host_inputs);
  const auto outputs = classify_direction(LayoutDirection::Outputs, g.host_outputs);
  if (!inputs || !outputs || !inputs->plannable || !outputs->plannable) {
    return 0;
  }
  int count = 0;
  for (const auto* direction : {&*inputs, &*outputs}) {
    for (const ClassifiedBinding& binding : direction->bindings) {
      count += binding.binding_class.kind == kind ? 1 : 0;
    }
  }
  return count;
}

void expect_kernel_agrees_with_plain_layout(GraphGenerator::Focus focus, BindingKind kind,
                                            std::uint64_t seed) {
  GraphGenerator generator(seed, /*assembly_faults=*/false, focus);
  int kernel_bindings = 0;
  int built = 0;
  int refused = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    SCOPED_TRACE("iteration " + std::to_string(iteration));
    const ExecutableGraph g = generator.next();
    const auto fast = build_host_layout(g);
    EXPECT_EQ(fast, plain_host_layout(g));
    if (fast) {
      ++built;
      test_support::expect_exact_capacities(*fast);
      kernel_bindings += bindings_laid_out_as(g, kind);
    } else {
      ++refused;
    }
    if (::testing::Test::HasFailure()) {
      break;  // one reported graph is enough to debug
    }
  }
  EXPECT_GT(kernel_bindings, 1000);
  EXPECT_GT(built, 500);
  EXPECT_GT(refused, 200);
}

TEST(FastLayout, ShortInputsKernelAgreesWithPlainLayout) {
  expect_kernel_agrees_with_plain_layout(GraphGenerator::Focus::ShortInputs,
                                         BindingKind::ShortInputs, 0x73686F7274ull);
}

TEST(FastLayout, GeneralInputsKernelAgreesWithPlainLayout) {
  expect_kernel_agrees_with_plain_layout(GraphGenerator::Focus::GeneralInputs,
                                         BindingKind::GeneralInputs, 0x67656E6572616Cull);
}

TEST(FastLayout, OutputsKernelAgreesWithPlainLayout) {
  expect_kernel_agrees_with_plain_layout(GraphGenerator::Focus::Outputs, BindingKind::Outputs,
                                         0x6F757470757473ull);
}

}  // namespace
}  // namespace vorelk_runtime::detail
