// The window benchmarks run inside the tool's own application object on the offscreen
// platform, so handlers, repaints and posted events go the way they go in the tool.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/application.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  TApplication application(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
