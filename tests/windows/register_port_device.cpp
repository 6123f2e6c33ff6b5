#include <cstdio>
#include <string>

#include "tests/windows/ports_device.h"

// register_port_device FRIENDLY-NAME: registers a present device of the Ports class with that
// friendly name, as an adapter's driver does, and leaves it registered. For the black-box run,
// whose port map names a pseudo terminal that has no device of its own.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: register_port_device FRIENDLY-NAME\n");
    return 2;
  }
  const PortsDevice device(argv[1], true);
  if (!device.made()) {
    std::fprintf(stderr, "register_port_device: the device could not be registered\n");
    return 1;
  }
  return 0;
}
