#pragma once

#include <string>
#include <vector>

#include "form/form_view.h"

// cbb_COM as the form keeps it: the entries in the order added (no sorting, duplicates kept)
// and the selection. Every change is shown on the view; nothing here raises the selection
// event, which is the form's to raise.
class TPortList {
 public:
  explicit TPortList(TFormView& view) : view_(view) {}

  // Removes every entry and empties the text field; no selection is left.
  void Clear();
  // Adding never selects.
  void Add(const std::string& entry);
  int Count() const { return static_cast<int>(entries_.size()); }
  // Selecting from the program shows the entry and raises nothing.
  void SetSelected(int index);

  int Selected() const { return selected_; }
  // The selected entry's text; empty with no entry selected.
  std::string SelectedText() const;

  // The operator typed `typed` into the text field: the first entry in list order that begins
  // with it (ASCII letters compared without case) becomes the selection, and the field shows
  // the typed text followed by the rest of that entry. Returns whether the selection changed.
  bool CompleteTyped(const std::string& typed);

 private:
  TFormView& view_;
  std::vector<std::string> entries_;
  int selected_ = -1;
};
