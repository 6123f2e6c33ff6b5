/*
 * Turns a failure, the program's path and the build date into texts the front ends show, without
 * keeping any state; ApplicationTitle passes what is left of the path after GetAppPath to
 * ApplicationTitleFor.
 */
#include "form/application_rules.h"

#include <sstream>

#include "form/build_settings.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "text/cp936.h"
#include "text/tool_error.h"

std::string ErrorBoxText(const std::exception& failure) {
  const auto* toolError = dynamic_cast<const ToolError*>(&failure);
  const std::string message = toolError ? toolError->Message() : failure.what();
  // An empty message has no last character to look at, so it returns first. "Access denied" gains
  // a full stop; "Done!" does not, as '!' sorts before '.'.
  if (message.empty()) return message;
  const auto last = static_cast<unsigned char>(message[Cp936LastCharOffset(message)]);
  return last > '.' ? message + "." : message;
}

std::string ApplicationTitleFor(const std::string& executableFileName) {
  // Without a '.', find gives npos and substr keeps the whole name.
  std::string title = executableFileName.substr(0, executableFileName.find('.'));
  for (std::size_t at = 1; at < title.size(); at += Cp936CharLength(title, at)) {
    if (title[at] >= 'A' && title[at] <= 'Z') title[at] = static_cast<char>(title[at] - 'A' + 'a');
  }
  return title;
}

std::string ApplicationTitle() {
  const std::string folder = GetAppPath();
  const std::string path = ExecutablePath();
  return ApplicationTitleFor(PathAsText(path.substr(folder.size())));
}

std::string DriverPageAddress() {
  return BLECONF_DRIVER_SITE "/NetDisk/down/id/315";
}

std::string StartupLine(const std::string& contact, const std::string& buildDate) {
  std::istringstream parts(buildDate);
  std::string month, day, year;
  parts >> month >> day >> year;
  return contact + "  " + month + " " + day + " " + year;
}
