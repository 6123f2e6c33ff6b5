#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/simulator_process.h"

// The module bleconf-cli's benchmarks configure: bleconf-sim answering each line after 20 ms;
// nothing it says reaches the benchmark's output. Needs BLECONF_SIM_PATH from the build.
inline std::unique_ptr<SimulatorProcess> StartSim() {
  return std::make_unique<SimulatorProcess>(BLECONF_SIM_PATH,
                                            std::vector<std::string>{"--reply-delay-ms", "20"},
                                            ChildStream::Null(), ChildStream::Null());
}
