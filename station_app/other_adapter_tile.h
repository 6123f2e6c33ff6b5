#pragma once

#include <QFrame>

#include "station/line/slot_adapters.h"

class QLabel;

// An adapter plugged in that is no slot of the station, as a muted tile among the slots' tiles:
// pale grey, its port's name, that it is not a slot of this station and, when known, where it is
// plugged in, in smaller type than a slot's, as the presentation layer makes them
// (PresentOtherAdapter). It has no number and nothing to press, and takes
// no mouse or keyboard input.
class OtherAdapterTile : public QFrame {
  Q_OBJECT

 public:
  explicit OtherAdapterTile(const OtherAdapter& adapter, QWidget* parent = nullptr);

  const OtherAdapter& adapter() const { return adapter_; }

 private:
  const OtherAdapter adapter_;
};
