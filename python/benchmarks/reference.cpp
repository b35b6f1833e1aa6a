// _vorelk_benchmark: what the Python speed benchmark compares against, in the same process as the
// Python calls: the device workloads of the C++ benchmarks, and the time of the C++ call itself.

#include <malloc.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device_workloads.hpp"
#include "tree.hpp"
#include "vorelk/runtime.hpp"

namespace py = pybind11;

// Graphs are objects of vorelk.runtime.ExecutableGraph, the class the vorelk module registers.
using GraphRef = vorelk_python::Ref<vorelk_runtime::ExecutableGraph>;

namespace {

vorelk_workloads::Workload workload_named(const std::string& name) {
  for (const auto workload : vorelk_workloads::WORKLOADS) {
    if (vorelk_workloads::workload_name(workload) == name) {
      return workload;
    }
  }
  throw py::value_error("no workload named " + name);
}

// Nanoseconds of each of `repetitions` calls of build_host_layout, the layout dropped in each.
std::vector<std::int64_t> time_build_host_layout(const vorelk_runtime::ExecutableGraph& graph,
                                                 int repetitions) {
  std::vector<std::int64_t> times;
  times.reserve(static_cast<std::size_t>(repetitions));
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    {
      auto layout = vorelk_runtime::build_host_layout(graph);
      if (!layout) {
        throw py::value_error(layout.error().message());
      }
    }
    times.push_back(std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count());
  }
  return times;
}

}  // namespace

PYBIND11_MODULE(_vorelk_benchmark, module) {
  py::module_::import("vorelk");
  module.def(
      "fix_malloc_thresholds",
      [] {
        // As the C++ benchmarks do: freed memory stays in the process, blocks up to 32 MiB come
        // from the heap, so every repetition reuses the same memory without page faults.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
      },
      "Fixes glibc's malloc thresholds as the C++ benchmarks do.");
  module.def(
      "workload",
      [](const std::string& name, std::uint32_t tiles) {
        if (tiles == 0 || tiles > vorelk_workloads::MAX_WORKLOAD_TILES) {
          throw py::value_error("a workload takes 1 to 2048 tiles");
        }
        return GraphRef::owned(vorelk_workloads::make_workload(workload_named(name), tiles));
      },
      py::arg("name"), py::arg("tiles"),
      "The graph of the C++ benchmarks' workload (output_heavy, input_heavy) over `tiles` tiles.");
  module.def(
      "time_build_host_layout",
      [](const GraphRef& graph, int repetitions) {
        std::vector<std::int64_t> times;
        {
          py::gil_scoped_release released;
          times = time_build_host_layout(graph.get(), repetitions);
        }
        py::list result;
        for (const auto time : times) {
          result.append(time);
        }
        return result;
      },
      py::arg("graph"), py::arg("repetitions"),
      "Nanoseconds of each of `repetitions` direct C++ calls of build_host_layout.");
}
