// The simulator's parts that decide what goes into a record and what goes back on the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sim/control.h"
#include "sim/line_assembler.h"
#include "sim/options.h"
#include "sim/record.h"
#include "sim/replies.h"

namespace {

// Tests the simulator's decisions by direct calls, without a serial line: bytes are gathered into
// lines, a line gets its reply, and a line or an event becomes a JSON entry for the record.
// LineAssembler returns lines with their ends while ReplyTo takes them bare, and WithoutLineEnd
// leads from one form to the other. Control commands and command-line options are tested the same
// way, largely as tables of input and expected result. No state passes from one test to the next,
// and the FIFO test works in a temporary folder of its own.
struct ReplyCase {
  std::string line;
  std::string reply;
};

TEST(SimReplies, AnswerEachLineByItsCommandWord) {
  // In these cases the reply repeats the capitals after AT+ and stops at the first other
  // character: MAJOR2711 gives MAJOR, and IBUUIDfda5 and so on gives IBUUID. AT+ alone counts as a
  // command with an empty word, while lower case, an empty line and ATZ are errors.
  const ReplyCase cases[] = {
      {"AT", "OK\r\n"},
      {"AT+RST", "OK+RST\r\n"},
      {"AT+MAJOR2711", "OK+MAJOR\r\n"},
      {"AT+IBUUIDfda50693a4e24fb1afcfc6eb07647825", "OK+IBUUID\r\n"},
      {"AT+HOSTEN3", "OK+HOSTEN\r\n"},
      {"AT+", "OK+\r\n"},
      {"at+rst", "ERROR\r\n"},
      {"", "ERROR\r\n"},
      {"ATZ", "ERROR\r\n"},
  };
  for (const ReplyCase& c : cases) EXPECT_EQ(ReplyTo(c.line), c.reply) << c.line;
}

TEST(SimLines, LineEndIsCutOnlyAtTheEnd) {
  // One LF goes, together with one CR directly before it; a CR elsewhere in the line is data.
  EXPECT_EQ(WithoutLineEnd("AT+RST\r\n"), "AT+RST");
  EXPECT_EQ(WithoutLineEnd("AT+RST\n"), "AT+RST");
  EXPECT_EQ(WithoutLineEnd("AT+RST\r\r\n"), "AT+RST\r");  // an extra CR stays visible
  EXPECT_EQ(WithoutLineEnd("AT\rX"), "AT\rX");
}

TEST(SimLines, LinesAreWholeHoweverTheBytesAreSplit) {
  LineAssembler assembler;
  EXPECT_TRUE(assembler.Feed("AT+MA").empty());
  // The CR does not complete a line, only the LF does, so nothing is returned until the next
  // piece.
  EXPECT_EQ(assembler.Feed("JOR2711\r"), std::vector<std::string>{});
  EXPECT_EQ(assembler.Feed("\nAT+MINOR4CB9\r\nAT+HO"),
            (std::vector<std::string>{"AT+MAJOR2711\r\n", "AT+MINOR4CB9\r\n"}));
  EXPECT_EQ(assembler.TakeRest(), "AT+HO");
  // TakeRest also empties the assembler; otherwise AT+HO would stand in front of the next line
  // fed.
  EXPECT_EQ(assembler.TakeRest(), "");
  // The length is given because a string built from the bare literal would end at the NUL, which
  // has to pass through like any other byte.
  EXPECT_EQ(assembler.Feed(std::string("\0\n", 2)),
            std::vector<std::string>{std::string("\0\n", 2)});
}

struct EscapeCase {
  std::string bytes;
  std::string json;
};

TEST(SimRecord, TextIsValidJsonAndUtf8) {
  // Valid UTF-8 passes unchanged, and quotes, backslashes and control characters are escaped. A
  // byte outside a valid sequence becomes its own replacement character, EF BF BD, so the four
  // bytes of the CP936 name give four of them. Sequences that are overlong, encode a surrogate or
  // lie past U+10FFFF count as invalid too.
  const EscapeCase cases[] = {
      {"AT+RST", "AT+RST"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {std::string("\0\x01\r\x1f\x7f", 5), "\\u0000\\u0001\\u000d\\u001f\\u007f"},
      {"AT+NAME\xE8\x93\x9D\xE7\x89\x99", "AT+NAME\xE8\x93\x9D\xE7\x89\x99"},    // 蓝牙 in UTF-8
      {"\xC0\xB6\xD1\xC0", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // 蓝牙 in CP936
      {"\xE8\x93", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // cut sequence
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong NUL
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(JsonEscaped(c.bytes), c.json);
}

TEST(SimRecord, ModuleFieldsAndEventsAreValidJson) {
  // The third argument is placed as it is before the closing brace, so it must bring its own
  // leading comma. The hex field keeps the 0D0A that the line field drops.
  EXPECT_EQ(RecordEntry(5, "AT\r\n", ", \"removed\": true"),
            "{\"t_ms\": 5.0, \"line\": \"AT\", \"hex\": \"41540D0A\", \"removed\": true}");
  // Times are rounded to one decimal: 12.54 becomes 12.5.
  EXPECT_EQ(EventEntry(12.54, "seated", 3),
            "{\"t_ms\": 12.5, \"event\": \"seated\", \"module\": 3}");
}

// What a test writes to the control FIFO, however its writes are cut: whole lines, blanks and
// CR trimmed, empty lines dropped, an overlong line reported as one unknown line.
TEST(SimControl, FifoGivesWholeTrimmedLines) {
  // A writable array, because mkdtemp puts the real name in place of the six X characters.
  char folder[] = "/tmp/sim-control-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/control";
  {
    // Lives in its own block so that it is destroyed before the check below that the path is gone.
    ControlFifo fifo;
    ASSERT_TRUE(fifo.Make(path));
    // Opening a FIFO for writing without blocking fails while nobody has it open for reading, so
    // this also shows that Make opened the reading end.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const auto put = [writer](const std::string& bytes) {
      ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    // The end of this write is an unfinished line. The next TakeLines must not return it, and the
    // t of the following write completes it to seat.
    put("seat\r\n  remove \n\n\tsea");
    EXPECT_EQ(fifo.TakeLines(), (std::vector<std::string>{"seat", "remove"}));
    EXPECT_EQ(fifo.TakeLines(), std::vector<std::string>{});
    put("t\n" + std::string(300, 'x') + "\nremove\n");
    // The 300 characters come back as a single question mark, and the remove after them is still
    // read as a line of its own.
    EXPECT_EQ(fifo.TakeLines(), (std::vector<std::string>{"seat", "?", "remove"}));
    ::close(writer);  // a writer that goes leaves the FIFO open for the next one
    EXPECT_EQ(fifo.TakeLines(), std::vector<std::string>{});
    EXPECT_FALSE(ControlFifo().Make(path));  // never over an existing file
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the FIFO outlived its object";
  ::rmdir(folder);
}

TEST(SimRecord, EntryKeepsEveryByteInHex) {
  EXPECT_EQ(RecordEntry(1234.56, "AT+RST\r\n"),
            "{\"t_ms\": 1234.6, \"line\": \"AT+RST\", \"hex\": \"41542B5253540D0A\"}");
  EXPECT_EQ(RecordEntry(0, "\xFF\r\r\n"),
            "{\"t_ms\": 0.0, \"line\": \"\xEF\xBF\xBD\\u000d\", \"hex\": \"FF0D0D0A\"}");
}

struct OptionsCase {
  std::vector<std::string> arguments;
  bool accepted;
};

TEST(SimOptions, RefusesWhatItCannotDo) {
  // Line counts start at 1, whereas a delay of 0 ms is accepted for the hang-up. The delays for
  // splitting and replying are refused at 60001, numbers must be digits to the end, and
  // 99999999999 does not fit a 32-bit descriptor. Empty paths are refused for the record and the
  // control FIFO.
  const OptionsCase cases[] = {
      {{}, true},
      {{"--silent", "--split-ms", "200", "--record", "r.jsonl", "--link", "/tmp/x"}, true},
      {{"--hangup-after-lines", "1", "--hangup-after-ms", "0"}, true},
      {{"--hangup-after-lines", "0"}, false},
      {{"--hangup-after-ms", "-5"}, false},
      {{"--split-ms", "12x"}, false},
      {{"--split-ms", "60001"}, false},
      {{"--split-ms"}, false},
      {{"--reply-delay-ms", "20"}, true},
      {{"--reply-delay-ms", "60001"}, false},
      {{"--reply-delay-ms", "-1"}, false},
      {{"--answer-lines", "1", "--double-reply"}, true},
      {{"--answer-lines", "0"}, false},
      {{"--stream-after-lines", "1"}, true},
      {{"--stream-after-lines", "0"}, false},
      {{"--record", ""}, false},
      {{"--master-fd", "99999999999"}, false},
      {{"--frobnicate", "1"}, false},
      {{"--control", "c", "--start-removed"}, true},
      {{"--start-removed"}, false},  // nothing could ever seat the module
      {{"--control", ""}, false},
      {{"--control"}, false},
      {{"--frobnicate"}, false},
  };
  for (const OptionsCase& c : cases) {
    const ParsedOptions parsed = ParseOptions(c.arguments);
    // An accepted command line has options and no error, a refused one an error and no options, so
    // a caller may test either.
    EXPECT_EQ(parsed.options.has_value(), c.accepted) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(parsed.error.empty(), c.accepted) << ::testing::PrintToString(c.arguments);
  }
}

TEST(SimOptions, ValuesReachTheirFields) {
  const ParsedOptions parsed = ParseOptions(
      {"--master-fd", "7", "--split-ms", "250", "--hangup-after-lines", "3", "--record", "r.jsonl",
       "--silent", "--reply-delay-ms", "20", "--answer-lines", "2", "--double-reply"});
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(parsed.options->masterFd, 7);
  EXPECT_EQ(parsed.options->splitMs, 250);
  EXPECT_EQ(parsed.options->hangupAfterLines, 3);
  // An option that was not given stays unset, which differs from a given 0.
  EXPECT_FALSE(parsed.options->hangupAfterMs);
  EXPECT_EQ(parsed.options->recordPath, "r.jsonl");
  EXPECT_TRUE(parsed.options->silent);
  EXPECT_EQ(parsed.options->replyDelayMs, 20);
  EXPECT_EQ(parsed.options->answerLines, 2);
  EXPECT_TRUE(parsed.options->doubleReply);
  EXPECT_TRUE(ParseOptions({"--split-ms", "5", "--help"}).help);
  // Written with --start-removed first, since its need for --control can be judged only after the
  // whole command line is read.
  const ParsedOptions control = ParseOptions({"--start-removed", "--control", "c.fifo"});
  ASSERT_TRUE(control.options);
  EXPECT_EQ(control.options->controlPath, "c.fifo");
  EXPECT_TRUE(control.options->startRemoved);
  EXPECT_FALSE(parsed.options->startRemoved);
}

}  // namespace
