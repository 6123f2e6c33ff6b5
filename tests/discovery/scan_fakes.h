#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ports_provider.h"
#include "serial/port_discovery.h"
#include "text/tool_error.h"

// Port lists given as tables, for driving the scan without a system behind it.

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

// cbb_COM as a plain list: entries, selection and the text field.
class VectorList : public PortListControl {
 public:
  std::vector<std::string> entries;
  std::optional<int> selected;
  std::string text;

  void Clear() override {
    entries.clear();
    selected.reset();
    text.clear();
  }
  void Add(const std::string& entry) override { entries.push_back(entry); }
  int Count() override { return static_cast<int>(entries.size()); }
  void SetSelected(int index) override {
    selected = index;
    text = entries.at(static_cast<size_t>(index));
  }
};

// A list the operator has already used: stale entries, one of them selected and shown.
inline VectorList UsedList() {
  VectorList list;
  list.entries = {"\xcb\xa2\xd0\xc2" /* 刷新 */, "COM9", "COM12"};
  list.SetSelected(2);
  return list;
}
