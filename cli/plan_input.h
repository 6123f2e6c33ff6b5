#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "station/plan/generated_plan.h"
#include "station/plan/plan.h"
#include "station/wire/failure.h"

// Where a batch's or a pool's rows come from: a plan file, or --count and its options.
struct PlanArguments {
  std::optional<std::string> planPath;
  std::string planEncoding = "utf-8";  // or cp936
  GeneratedPlan generated;
  bool generate = false;  // --count was given
};

// The rows, or the failure naming the argument at fault.
std::variant<std::vector<PlanRow>, Failure> LoadPlan(const PlanArguments& arguments);
