#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports_provider.h"
#include "text/tool_error.h"

// The port map and the device list given as tables, for driving the port scan without a
// system behind it. Header only: the fuzz targets use it too.

struct MapEntry {
  std::string valueName;
  std::string portName;
  // Reading this entry fails as a value of a non-string type does.
  bool unreadable = false;
};

class TablePorts : public PortsProvider {
 public:
  std::vector<MapEntry> portMap;
  // Nothing: the device list cannot be obtained.
  std::optional<std::vector<PresentDevice>> devices = std::vector<PresentDevice>{};
  int deviceListsHanded = 0;
  bool portMapOpen = false;

  std::unique_ptr<PortMapReader> OpenPortMap() override { return std::make_unique<Reader>(*this); }
  std::optional<std::vector<PresentDevice>> PresentPortDevices() override {
    ++deviceListsHanded;
    return devices;
  }

 private:
  class Reader : public PortMapReader {
   public:
    explicit Reader(TablePorts& owner) : owner_(owner) { owner_.portMapOpen = true; }
    ~Reader() override { owner_.portMapOpen = false; }

    std::vector<std::string> ValueNames() override {
      std::vector<std::string> names;
      for (const MapEntry& entry : owner_.portMap) names.push_back(entry.valueName);
      return names;
    }
    std::string ReadPortName(const std::string& valueName) override {
      for (const MapEntry& entry : owner_.portMap) {
        if (entry.valueName != valueName) continue;
        if (entry.unreadable) throw ToolError("Invalid data type for '" + valueName + "'");
        return entry.portName;
      }
      return {};
    }

   private:
    TablePorts& owner_;
  };
};
