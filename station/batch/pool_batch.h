#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "station/batch/unit_source.h"
#include "station/wire/event_output.h"
#include "station/wire/failure.h"
#include "station/wire/port_catalog.h"

struct PoolBatchArguments {
  std::string location;  // a SQLite file or a postgresql:// URI
  std::string station;
  bool resume = false;  // send the station's leftover claims again on their ports
  bool reset = false;   // every unit ends with the module's restart
};

// A batch's units from a pool. Opens the pool and checks its schema, then settles what the
// station left from an earlier run that ended without finishing (killed, power cut): each
// leftover claim is shown; one whose outcome the report holds gets that outcome; with `resume`
// one claimed on a port of this run is sent again on that port first; every other one is put
// in doubt. Or why it cannot.
std::variant<std::unique_ptr<UnitSource>, Failure> OpenPoolSource(
    const PoolBatchArguments& arguments, const std::vector<ResolvedPort>& ports,
    const std::string& reportPath, const ProgressLines& progress);
