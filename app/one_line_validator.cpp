/*
 * Cuts the text with KeepOneLine and accepts the result, so a paste with line breaks is shortened
 * rather than refused.
 */
#include "app/one_line_validator.h"

#include "form/edit_box_rules.h"

QValidator::State OneLineValidator::validate(QString& input, int& position) const {
  std::u16string text = input.toStdU16String();
  const std::size_t cursor = KeepOneLine(text, static_cast<std::size_t>(position));
  if (text.size() != static_cast<std::size_t>(input.size())) {
    input = QString::fromStdU16String(text);
    position = static_cast<int>(cursor);
  }
  return Acceptable;
}
