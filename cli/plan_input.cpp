/*
 * Gets a batch's rows from a plan file or from the generator, and turns a refusal by either into a
 * bad-argument failure.
 */
#include "cli/plan_input.h"

#include "cli/argument_error.h"
#include "station/plan/csv_plan.h"
#include "station/plan/plan_file.h"

std::variant<std::vector<PlanRow>, Failure> LoadPlan(const PlanArguments& arguments) {
  // Equal means both were given (true, true) or neither (false, false).
  if (arguments.planPath.has_value() == arguments.generate) {
    return BadArgument("--plan", "give either --plan FILE or --count N");
  }
  // Checked before the source is chosen, so a bad encoding name is refused for generated rows too.
  const std::optional<PlanEncoding> encoding = PlanEncodingNamed(arguments.planEncoding);
  if (!encoding) {
    return BadArgument("--plan-encoding",
                       "'" + arguments.planEncoding + "' is neither utf-8 nor cp936");
  }
  if (arguments.planPath) {
    auto read = ReadPlanFile(*arguments.planPath, *encoding);
    if (const std::string* why = std::get_if<std::string>(&read))
      return BadArgument("--plan", *why);
    // Without the move the vector would be copied into the returned variant.
    return std::move(std::get<std::vector<PlanRow>>(read));
  }
  auto generated = GeneratePlan(arguments.generated);
  if (const Refusal* refusal = std::get_if<Refusal>(&generated)) {
    return BadArgument(OptionOf(refusal->field), refusal->message);
  }
  return std::move(std::get<std::vector<PlanRow>>(generated));
}
