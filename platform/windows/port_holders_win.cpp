#include "platform/port_holders.h"

// Windows shows no table of which program has a device open to an ordinary user: the failure
// message then names the cause without the holder.
std::vector<PortHolder> FindPortHolders(const std::string&, const std::string&) {
  return {};
}
