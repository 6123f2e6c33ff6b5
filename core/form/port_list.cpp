/*
 * Keeps the port entries and the selection in step with the view, changing its own copy first and
 * then telling the view; selected_ is -1 or a valid index throughout.
 */
#include "form/port_list.h"

#include "text/cp936.h"

void TPortList::Clear() {
  entries_.clear();
  selected_ = -1;
  view_.PortListClear();
}

void TPortList::Add(const std::string& entry) {
  entries_.push_back(entry);
  view_.PortListAdd(entry);
}

void TPortList::SetSelected(int index) {
  selected_ = index >= 0 && index < Count() ? index : -1;
  view_.PortListSelect(selected_);
}

std::string TPortList::SelectedText() const {
  return selected_ >= 0 ? entries_[static_cast<std::size_t>(selected_)] : std::string();
}

bool TPortList::CompleteTyped(const std::string& typed) {
  if (typed.empty()) return false;
  for (int index = 0; index < Count(); ++index) {
    const std::string& entry = entries_[static_cast<std::size_t>(index)];
    if (!Cp936StartsWithNoCase(entry, typed)) continue;
    const bool changed = index != selected_;
    selected_ = index;
    // With "COM3" listed, typing "com" shows "com3" with a typedLength of 3: the operator's own
    // case stays.
    view_.PortListComplete(index, typed + entry.substr(typed.size()), typed.size());
    return changed;
  }
  return false;
}
