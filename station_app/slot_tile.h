#pragma once

#include <QColor>
#include <QFrame>

#include "station/line/station_run.h"
#include "station/line/tile.h"

class QLabel;
class QPushButton;

QColor QColorOf(TileColour colour);

// One slot's tile in the station window: its number, the state's symbol and word on the state's
// colour, what the operator needs to know of the unit, and the slot's buttons. It paints what
// the presentation layer makes of the tile (PresentTile) and passes the presses on as signals;
// it decides nothing.
class SlotTile : public QFrame {
  Q_OBJECT

 public:
  // `startButton`: the station has no probe, so the operator starts the slot.
  SlotTile(int slot, bool startButton, QWidget* parent = nullptr);

  int slot() const { return slot_; }
  void Show(const Tile& tile, const TilePresses& presses);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 Q_SIGNALS:
  void startPressed(int slot);
  void pausePressed(int slot);
  void retrySamePressed(int slot);
  void putAsidePressed(int slot);

 private:
  QPushButton* AddButton(const char* name);
  // The state's word and the buttons' texts in the largest type up to their own that fits the
  // tile's width now.
  void FitTexts();

  const int slot_;
  const bool startButton_;
  QLabel* number_;
  QLabel* word_;
  QLabel* details_;
  QLabel* advice_;
  QPushButton* start_;
  QPushButton* pause_;
  QPushButton* retrySame_;
  QPushButton* putAside_;
};
