#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "platform/linux/sysfs_ports.h"
#include "platform/port_details.h"
#include "serial/port_discovery.h"
#include "station/wire/port_catalog.h"
#include "tests/support/fake_sysfs_tree.h"
#include "tests/support/temp_folder.h"

namespace {

void RunScans(benchmark::State& state, const FakeSysfsTree& tree) {
  SysfsPorts ports(tree.Root());
  std::size_t listed = 0;
  for (auto _ : state) {
    const PortScan scan = ScanPorts(ports);
    // Keeps the compiler from dropping work whose result is otherwise barely used.
    benchmark::DoNotOptimize(scan);
    listed = scan.usbPorts.size();
  }
  state.counters["listed"] = static_cast<double>(listed);
}

// 256 adapters: every one of the 256 lookups lists the whole tree again.
void BM_Scan256Adapters(benchmark::State& state) {
  FakeSysfsTree tree;
  for (int i = 0; i < 256; ++i) tree.AddPort("ttyUSB" + std::to_string(i), "ftdi_sio");
  RunScans(state, tree);
}
BENCHMARK(BM_Scan256Adapters)->Unit(benchmark::kMillisecond);

// What an ordinary PC has besides adapters: consoles without devices, on-board UART slots
// mostly empty.
void AddOrdinaryPc(FakeSysfsTree& tree) {
  for (const char* name : {"tty", "console", "ptmx"}) tree.AddTty(name);
  for (int i = 0; i < 64; ++i) tree.AddTty("tty" + std::to_string(i));
  for (int i = 0; i < 32; ++i) {
    const std::string name = "ttyS" + std::to_string(i);
    tree.AddPort(name, "serial8250");
    tree.SetType(name, i == 0 ? "4\n" : "0\n");
  }
}

// An ordinary PC with two adapters.
void BM_ScanOrdinaryPc(benchmark::State& state) {
  FakeSysfsTree tree;
  AddOrdinaryPc(tree);
  tree.AddPort("ttyUSB0", "ftdi_sio");
  tree.AddPort("ttyUSB1", "ch341-uart");
  tree.AddPort("ttyACM0", "cdc_acm");
  RunScans(state, tree);
}
BENCHMARK(BM_ScanOrdinaryPc)->Unit(benchmark::kMillisecond);

// A station's look at its adapters (bleconf-station, about once a second): every port's details
// and the ports the window lists, on an ordinary PC with 16 USB adapters on two hubs.
void BM_StationLook16Adapters(benchmark::State& state) {
  FakeSysfsTree tree;
  AddOrdinaryPc(tree);
  for (int i = 0; i < 16; ++i) {
    FakeUsbDevice usb{"0403", "6001", "A" + std::to_string(1000 + i)};
    usb.usbPath = "1-" + std::to_string(1 + i / 8) + "." + std::to_string(1 + i % 8);
    tree.AddUsbPort("ttyUSB" + std::to_string(i), "ftdi_sio", usb);
  }
  TempFolder devices;  // no /dev/serial/by-id links
  const SystemPaths paths{tree.Root(), devices.Path()};
  std::size_t listed = 0;
  for (auto _ : state) {
    const std::vector<PortDetails> ports = ReadPortDetails(paths);
    listed = ListPortsAmong(paths, false, ports).size();
  }
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_StationLook16Adapters)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
