/*
 * Reads CSV one record per call to Next, moving a single position and line counter through the
 * text. Next picks quoted or plain reading by a field's first character, and a fault makes it
 * return true with the error set, so callers must test the error before using the record.
 */
#include "station/plan/csv_records.h"

#include <utility>

// Keeps only a view, so the caller's text must outlive the reader.
CsvReader::CsvReader(std::string_view text) : text_(text) {
  if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
}

bool CsvReader::Next(std::vector<CsvField>& record, std::optional<CsvError>& error) {
  record.clear();
  while (at_ < text_.size() && (text_[at_] == '\n' || text_[at_] == '\r')) SkipLineEnd();
  if (at_ >= text_.size()) return false;
  recordLine_ = line_;
  for (;;) {
    CsvField field{"", line_};
    if (at_ < text_.size() && text_[at_] == '"') {
      if (!Quoted(field.text, static_cast<int>(record.size()) + 1, error)) return true;
    } else {
      while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n' && text_[at_] != '\r') {
        if (text_[at_] == '"') {
          error = CsvError{line_, static_cast<int>(record.size()) + 1,
                           "a quote inside an unquoted field"};
          return true;
        }
        field.text += text_[at_++];
      }
    }
    record.push_back(std::move(field));
    if (at_ < text_.size() && text_[at_] == ',') {
      // Going round again after a comma makes "a," two fields, the second empty.
      ++at_;
      continue;
    }
    if (at_ < text_.size()) SkipLineEnd();
    return true;
  }
}

// Must be called with at_ on a CR or LF; CR LF counts as one line.
void CsvReader::SkipLineEnd() {
  if (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++at_;
  ++at_;
  ++line_;
}

bool CsvReader::Quoted(std::string& out, int column, std::optional<CsvError>& error) {
  const int startLine = line_;
  ++at_;
  for (;;) {
    if (at_ >= text_.size()) {
      error = CsvError{startLine, column, "a quoted field is not closed"};
      return false;
    }
    const char c = text_[at_++];
    if (c == '"') {
      if (at_ < text_.size() && text_[at_] == '"') {
        out += '"';
        ++at_;
        continue;
      }
      // Only a comma, a line end or the end of the text may follow the closing quote.
      if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n' && text_[at_] != '\r') {
        error = CsvError{line_, column, "text after a closing quote"};
        return false;
      }
      return true;
    }
    if (c == '\n') ++line_;
    out += c;
  }
}
