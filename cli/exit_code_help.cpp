/*
 * Renders the exit-code part of a command's help: a heading, one line for each code the caller
 * lists, in the caller's order, then the closing text as given. The words come from the caller or,
 * where it left them empty, from one shared table.
 */
#include "cli/exit_code_help.h"

namespace {

// There is no default branch, so a compiler that checks enum switches can point out a code without
// words. The return after the switch covers values that are no enumerator.
std::string_view TableWords(ExitCode code) {
  switch (code) {
    case ExitCode::kDone:
      return "done: every line sent (with --pace reply: and acknowledged)";
    case ExitCode::kFailed:
      return "another failure (the report cannot be written, the operator ended a batch early)";
    case ExitCode::kBadArguments:
      return "bad arguments, plan or value: nothing was sent";
    case ExitCode::kOpenFailed:
      return "the port cannot be opened (the cause is printed)";
    case ExitCode::kPortLost:
      return "the port was lost during a unit";
    case ExitCode::kNoReply:
      return "no reply within --reply-timeout";
    case ExitCode::kUnexpectedReply:
      return "unexpected reply: one that does not match --expect, or a second reply to a line";
    case ExitCode::kNeverQuiet:
      return "the module does not stop sending: no reply ends within --reply-timeout";
    case ExitCode::kPoolUnreachable:
      return "the identity pool cannot be reached";
    case ExitCode::kPoolRefused:
      return "the identity pool refuses: not a pool, made by a newer bleconf-cli, an identity it\n"
             "     already holds, an identity that is not in doubt, a --station already running";
  }
  return "";
}

}  // namespace

std::string ExitCodesHelp(std::initializer_list<ExitCodeWords> codes, std::string_view after) {
  std::string help = "Exit codes:\n";
  for (const ExitCodeWords& code : codes) {
    help += "  " + std::to_string(ToInt(code.code)) + "  ";
    help += code.words.empty() ? TableWords(code.code) : code.words;
    help += '\n';
  }
  // Each row has ended in a line break, so this text starts on a line of its own.
  help += after;
  return help;
}
