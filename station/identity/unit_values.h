#pragma once

#include <optional>
#include <string>

// One module's values as given on the command line or in a plan row (UTF-8).
struct UnitValues {
  std::optional<std::string> name;
  std::optional<std::string> mac;
  std::optional<std::string> uuid;
  std::optional<std::string> major;
  std::optional<std::string> minor;
  bool reset = false;

  bool operator==(const UnitValues&) const = default;
};
