#pragma once

#include <QValidator>

// Keeps an edit box on one line by the form's rule: whatever is put into it keeps only what
// comes before its first line break.
class OneLineValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& position) const override;
};
