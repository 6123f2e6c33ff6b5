/*
 * Turns the command line into a SimOptions and holds the help text. ParseOptions walks the
 * arguments from left to right: options without a value are handled first, and what remains takes
 * the next argument as a path or as a count read by ParseCount. The first fault ends the walk with
 * its message in parsed.error. The options are handed over only at the end, so their presence is
 * the sign of success. An option given twice keeps its last value.
 */
#include "sim/options.h"

#include <charconv>
#include <limits>

namespace {

// A whole decimal number in [minimum, maximum]; none otherwise.
std::optional<long> ParseCount(const std::string& text, long minimum) {
  // from_chars skips no blanks and takes no plus sign, and it reports a number too large for long.
  // So "5" gives 5, while " 5", "+5", "5ms" and an empty text give none; "-1" parses but falls
  // below the minimum. Upper limits are left to ParseOptions.
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < minimum) return std::nullopt;
  return value;
}

}  // namespace

// main prints this to standard output for --help and to standard error after a wrong command line.
// Nothing ties the text to the parser, so a change to an option or its limits has to be made in
// both.
const char* UsageText() {
  return "usage: bleconf-sim [options]\n"
         "Plays a Bluetooth LE serial module on a pseudo terminal. The slave path is printed\n"
         "as the first line on standard output; open it as the module's serial port.\n"
         "Every received line (ending in LF) is answered: \"AT\" with OK, \"AT+WORD...\" with\n"
         "OK+WORD (WORD: the upper-case letters after AT+), anything else with ERROR; each\n"
         "reply ends in CR LF.\n"
         "\n"
         "  --link PATH              also make PATH a symlink to the slave (removed at exit)\n"
         "  --master-fd N            use the inherited pseudo-terminal master N instead of\n"
         "                           opening a new pair (the slave path is still printed)\n"
         "  --record FILE            write each received line to FILE as one JSON object a\n"
         "                           line: {\"t_ms\": 1234.5, \"line\": \"AT+RST\", \"hex\": "
         "\"...\"}\n"
         "                           t_ms counts from the start; line is without its CR LF\n"
         "                           (bytes that are not UTF-8 show as U+FFFD); hex holds\n"
         "                           every byte received, the line end included\n"
         "  --control PATH           make PATH a FIFO (removed at exit) that takes the lines\n"
         "                           \"remove\" (take the module out: lines are received and\n"
         "                           recorded, none answered) and \"seat\" (put a module in;\n"
         "                           after a remove it is a new one, numbered from 1 up); a\n"
         "                           control line takes effect before any byte that reaches\n"
         "                           the port after it was written. With --control the record\n"
         "                           holds {\"t_ms\": 1.0, \"event\": \"seated\", \"module\": 1}\n"
         "                           and \"removed\" events, and each line entry ends in\n"
         "                           \"module\": N, or \"removed\": true when none was seated\n"
         "  --start-removed          start with no module seated (needs --control)\n"
         "  --silent                 never answer\n"
         "  --answer-lines N         answer the first N lines only, then never again\n"
         "  --double-reply           send every reply twice\n"
         "  --stream-after-lines N   after the N-th line answer nothing more and send 1 KiB\n"
         "                           every 2 ms, without a line break, until stopped\n"
         "  --reply-delay-ms N       answer each line N ms after it was received (default 0;\n"
         "                           the lines received meanwhile wait their turn)\n"
         "  --split-ms N             send each reply in two halves, N ms apart\n"
         "  --hangup-after-lines N   hang up (close the master, as an unplugged adapter) right\n"
         "                           after the N-th line, without answering it, and exit\n"
         "  --hangup-after-ms T      hang up T ms after the start and exit\n"
         "  --version                print the version and exit\n"
         "  --help                   show this text\n"
         "\n"
         "SIGTERM or SIGINT ends the simulator cleanly; a partly received line is recorded.\n"
         "Exit status: 0 after a stop or hang-up, 1 on a failure, 2 on a wrong command line.\n";
}

ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  SimOptions options;
  // Returns a copy of parsed with the message set and its options still empty, which main answers
  // with exit status 2.
  const auto fail = [&parsed](std::string why) {
    parsed.error = std::move(why);
    return parsed;
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    // Ends the walk at once: arguments after --help are not looked at, while a fault before it is
    // reported instead of the help.
    if (name == "--help") {
      parsed.help = true;
      return parsed;
    }
    if (name == "--silent") {
      options.silent = true;
      continue;
    }
    if (name == "--double-reply") {
      options.doubleReply = true;
      continue;
    }
    if (name == "--start-removed") {
      options.startRemoved = true;
      continue;
    }
    // From here on a name needs a value. An unknown name in last place also ends here, hence the
    // two causes in the message.
    if (i + 1 >= arguments.size()) return fail("unknown option or missing value: " + name);
    // The value is taken as it stands, even when it looks like an option: "--link --silent" sets
    // the link path to "--silent" and leaves silent alone.
    const std::string& value = arguments[++i];
    if (name == "--link" || name == "--record" || name == "--control") {
      // main reads an empty path as an option not given, so an empty value is refused here rather
      // than silently ignored.
      if (value.empty()) return fail(name + " needs a path");
      (name == "--link"     ? options.linkPath
       : name == "--record" ? options.recordPath
                            : options.controlPath) = value;
      continue;
    }
    // These three act at the N-th line, counted from 1, so 0 is refused for them. The others
    // accept 0, such as "--hangup-after-ms 0".
    const bool positive = name == "--hangup-after-lines" || name == "--answer-lines" ||
                          name == "--stream-after-lines";
    // The value is checked before the name is known: "--other x" is reported as a bad count,
    // "--other 5" as an unknown option.
    const std::optional<long> count = ParseCount(value, positive ? 1 : 0);
    if (!count) return fail(name + ": not a valid count: " + value);
    if (name == "--master-fd") {
      // long can be wider than int, so the range is checked before the cast.
      if (*count > std::numeric_limits<int>::max()) return fail("--master-fd: out of range");
      options.masterFd = static_cast<int>(*count);
    } else if (name == "--split-ms") {
      // 60000 passes and 60001 is refused, which also keeps the cast to int within range.
      if (*count > 60'000) return fail("--split-ms: at most 60000");
      options.splitMs = static_cast<int>(*count);
    } else if (name == "--reply-delay-ms") {
      if (*count > 60'000) return fail("--reply-delay-ms: at most 60000");
      options.replyDelayMs = static_cast<int>(*count);
    } else if (name == "--hangup-after-lines") {
      options.hangupAfterLines = count;
    } else if (name == "--answer-lines") {
      options.answerLines = count;
    } else if (name == "--stream-after-lines") {
      options.streamAfterLines = count;
    } else if (name == "--hangup-after-ms") {
      options.hangupAfterMs = count;
    } else {
      return fail("unknown option: " + name);
    }
  }
  // Checked after the loop so that the two options may come in either order.
  if (options.startRemoved && options.controlPath.empty()) {
    return fail("--start-removed needs --control: nothing could ever seat the module");
  }
  parsed.options = options;
  return parsed;
}
