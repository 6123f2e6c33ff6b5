#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One field of a CSV record: its text (quotes resolved) and the line it starts on (from 1).
struct CsvField {
  std::string text;
  int line = 0;
};

// Where CSV text cannot be read: line from 1, and the field's number in its record (0 when
// the fault is not one field's).
struct CsvError {
  int line = 0;
  int column = 0;
  std::string message;
};

// Splits CSV text into records of fields. Fields are separated by commas and may be quoted
// ("" for a quote inside, line breaks kept); records end at CR LF, LF or CR; empty lines are
// skipped and a UTF-8 byte-order mark at the start is dropped.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text);

  // Reads the next record into `record`, or sets `error` (the record then ends where the
  // fault is); false at the end of the text.
  bool Next(std::vector<CsvField>& record, std::optional<CsvError>& error);

  // The line the record last read starts on.
  int RecordLine() const { return recordLine_; }

 private:
  void SkipLineEnd();
  // `column`: the field's number in its record, for an error.
  bool Quoted(std::string& out, int column, std::optional<CsvError>& error);

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
  int recordLine_ = 1;
};
