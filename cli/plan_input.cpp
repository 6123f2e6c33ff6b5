#include "cli/plan_input.h"

#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "cli/argument_error.h"
#include "station/plan/csv_plan.h"

namespace {

std::optional<PlanEncoding> Encoding(const std::string& name) {
  std::string lower;
  for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "utf-8") return PlanEncoding::kUtf8;
  if (lower == "cp936") return PlanEncoding::kCp936;
  return std::nullopt;
}

}  // namespace

std::variant<std::vector<PlanRow>, ExitCode> LoadPlan(const PlanArguments& arguments) {
  if (arguments.planPath.has_value() == arguments.generate) {
    return BadArgument("--plan", "give either --plan FILE or --count N");
  }
  const std::optional<PlanEncoding> encoding = Encoding(arguments.planEncoding);
  if (!encoding) {
    return BadArgument("--plan-encoding",
                       "'" + arguments.planEncoding + "' is neither utf-8 nor cp936");
  }
  if (arguments.planPath) {
    errno = 0;
    std::ifstream in(*arguments.planPath, std::ios::binary);
    if (!in) {
      const std::string reason = std::generic_category().message(errno);
      return BadArgument("--plan", "cannot read " + *arguments.planPath + ": " + reason);
    }
    std::stringstream text;
    errno = 0;
    text << in.rdbuf();
    if (errno != 0 && text.str().empty()) {  // a folder opens, but reading it fails
      const std::string reason = std::generic_category().message(errno);
      return BadArgument("--plan", "cannot read " + *arguments.planPath + ": " + reason);
    }
    auto decoded = DecodePlan(text.str(), *encoding);
    if (const PlanError* error = std::get_if<PlanError>(&decoded)) {
      return BadArgument("--plan", *arguments.planPath + ":" + std::to_string(error->line) + ":" +
                                       std::to_string(error->column) + ": " + error->message);
    }
    auto parsed = ParseCsvPlan(std::get<std::string>(decoded));
    if (const PlanError* error = std::get_if<PlanError>(&parsed)) {
      return BadArgument("--plan", *arguments.planPath + ":" + std::to_string(error->line) + ":" +
                                       std::to_string(error->column) + ": " + error->message);
    }
    return std::move(std::get<std::vector<PlanRow>>(parsed));
  } else {
    auto generated = GeneratePlan(arguments.generated);
    if (const Refusal* refusal = std::get_if<Refusal>(&generated)) {
      return BadArgument(OptionOf(refusal->field), refusal->message);
    }
    return std::move(std::get<std::vector<PlanRow>>(generated));
  }
}
