#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "station/plan/plan.h"

// Rows made from a count: the name from a pattern whose run of '#' becomes the unit's number,
// zero-padded to the run's length; the MAC from a first address and a step; the minor from
// a first number and a step; the UUID and major the same for every unit.
struct GeneratedPlan {
  int count = 0;
  long firstNumber = 1;
  std::optional<std::string> namePattern;
  std::optional<std::string> firstMac;
  long long macStep = 1;
  std::optional<std::string> uuid;
  std::optional<std::string> major;
  std::optional<long> firstMinor;
  long minorStep = 1;
  bool reset = false;
};

// The rows, or the refusal naming the option (without its dashes) at fault.
std::variant<std::vector<PlanRow>, Refusal> GeneratePlan(const GeneratedPlan& plan);
