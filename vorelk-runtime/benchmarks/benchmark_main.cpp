// The entry point of the runtime's benchmarks; every benchmark registers itself.

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // glibc hands freed memory back to the system, and maps large blocks afresh, by thresholds
  // that adapt to the history of the process, so the same benchmark would pay page faults in
  // one run and not in the next. Fixed thresholds keep freed memory in the process (blocks up
  // to 32 MiB come from the heap): every iteration reuses it, the operation and its write bound
  // alike.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
