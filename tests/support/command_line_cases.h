#pragma once

// One table of edit-box texts and the command line the window puts on the wire for each, for
// every front end's tests: the window's actions and bleconf-cli must send the same bytes for
// the same texts. Header-only.

#include <optional>
#include <string>
#include <vector>

#include "commands/config_actions.h"

struct CommandLineCase {
  const char* label;
  ActionBox box;
  std::string text;                 // the box's text, code page 936
  std::optional<std::string> line;  // what the window sends; none: refused, nothing sent
  // Whether the value is one the module can take (a MAC of 12 hex digits, a UUID of 32, a
  // major or minor from 0 to 65535). The window sends the others as they are; bleconf-cli
  // refuses them.
  bool validForModule = true;
};

inline const std::vector<CommandLineCase>& CommandLineCases() {
  static const std::vector<CommandLineCase> cases = {
      {"plain name", ActionBox::Name, "BTMAC", "AT+NAMEBTMAC\r\n"},
      {"name trimmed of blanks and a tab", ActionBox::Name, "  BTMAC\t", "AT+NAMEBTMAC\r\n"},
      {"blank inside a name kept", ActionBox::Name, "A B", "AT+NAMEA B\r\n"},
      // 蓝牙 in code page 936 goes out as UTF-8
      {"Chinese name", ActionBox::Name, "\xC0\xB6\xD1\xC0", "AT+NAME\xE8\x93\x9D\xE7\x89\x99\r\n"},
      {"empty name", ActionBox::Name, "", std::nullopt},
      {"blank name", ActionBox::Name, "   ", std::nullopt},

      {"MAC with colons", ActionBox::Mac, "11:22:33:44:55:66", "AT+MAC112233445566\r\n"},
      {"MAC with blanks", ActionBox::Mac, "11 22 33 44 55 66", "AT+MAC112233445566\r\n"},
      {"MAC with hyphens", ActionBox::Mac, "11-22-33-44-55-66", "AT+MAC112233445566\r\n"},
      {"MAC with full-width colons", ActionBox::Mac,
       "11\xA3\xBA"
       "22\xA3\xBA"
       "33\xA3\xBA"
       "44\xA3\xBA"
       "55\xA3\xBA"
       "66",
       "AT+MAC112233445566\r\n"},
      {"MAC digits only", ActionBox::Mac, "112233445566", "AT+MAC112233445566\r\n"},
      {"MAC case kept", ActionBox::Mac, "ab-cd-ef-01-23-45 ", "AT+MACabcdef012345\r\n"},
      {"MAC of ten digits", ActionBox::Mac, "11:22:33:44:55", std::nullopt},
      {"MAC of thirteen digits", ActionBox::Mac, "1122334455667", std::nullopt},
      {"MAC of seven pairs", ActionBox::Mac, "11:22:33:44:55:66:77", std::nullopt},
      {"MAC of twelve letters z", ActionBox::Mac, "zzzzzzzzzzzz", "AT+MACzzzzzzzzzzzz\r\n", false},

      {"UUID with hyphens", ActionBox::Uuid, "fda50693-a4e2-4fb1-afcf-c6eb07647825",
       "AT+IBUUIDfda50693a4e24fb1afcfc6eb07647825\r\n"},
      {"UUID trimmed", ActionBox::Uuid, " FDA50693A4E24FB1AFCFC6EB07647825 ",
       "AT+IBUUIDFDA50693A4E24FB1AFCFC6EB07647825\r\n"},
      {"UUID with a blank inside", ActionBox::Uuid, "fda50693 a4e2", "AT+IBUUIDfda50693 a4e2\r\n",
       false},

      {"major decimal", ActionBox::Major, "10001", "AT+MAJOR2711\r\n"},
      {"major dollar hex", ActionBox::Major, "$FFFF", "AT+MAJORFFFF\r\n"},
      {"major 0x hex", ActionBox::Major, "0xffff", "AT+MAJORFFFF\r\n"},
      {"major x hex", ActionBox::Major, "xFFFF", "AT+MAJORFFFF\r\n"},
      {"major 0X hex", ActionBox::Major, "0X1234", "AT+MAJOR1234\r\n"},
      {"major zero padded", ActionBox::Major, "1", "AT+MAJOR0001\r\n"},
      {"major of five digits", ActionBox::Major, "123456", "AT+MAJOR1E240\r\n", false},
      {"major negative", ActionBox::Major, "-1", "AT+MAJORFFFFFFFF\r\n", false},
      {"major empty", ActionBox::Major, "  ", std::nullopt},
      {"major not a number", ActionBox::Major, "12a", std::nullopt},
      {"minor decimal", ActionBox::Minor, "19641", "AT+MINOR4CB9\r\n"},
      {"minor largest", ActionBox::Minor, "65535", "AT+MINORFFFF\r\n"},
      {"minor empty", ActionBox::Minor, "", std::nullopt},
      {"minor sign before hex", ActionBox::Minor, "-$5", std::nullopt},
  };
  return cases;
}
