#pragma once

#include <QElapsedTimer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "station/line/result_news.h"
#include "station/line/station_heading.h"
#include "station/line/station_run.h"
#include "station_app/tone_player.h"

class QGridLayout;
class OtherAdapterTile;
class WindowImageReadier;
class QLabel;
class SlotTile;

struct StationWindowOptions {
  // Tiles per row; 0: as square a grid as the number of slots allows.
  int columns = 0;
  // Plays a sound; empty: TonePlayer's, through Qt Multimedia. Only called when the heading's
  // sounds are on.
  std::function<void(TonePlayer::Sound)> play;
  // Asks the operator whether to close while units are on the wire; true to close once they have
  // finished. Empty: a question box.
  std::function<bool(QWidget* parent, const QString& question)> askToClose;
  // The window's size from the start (the screen's, in the station): the image it is drawn into
  // is made at that size and readied while the window builds its tiles. Empty: Qt's sizing.
  QSize size;
};

// The station window of bleconf-station: one large tile per slot and a heading with the shift's
// figures. The adapters plugged in that are no slot of the station follow the slots' tiles in
// the same grid as muted tiles, with nothing to press. It only reads StationControls::View() and
// passes the operator's presses on; every rule stays in the station's model. It reads the view
// again when Refresh() is called, or after Notify() from any thread, which never waits for the
// window.
class StationWindow : public QWidget {
  Q_OBJECT

 public:
  StationWindow(StationControls& controls, StationHeading heading,
                StationWindowOptions options = {}, QWidget* parent = nullptr);
  ~StationWindow() override;

  // Something shown may have changed: asks the window's thread for one refresh. Safe from any
  // thread, returns at once; many calls before the refresh make one, and refreshes come half a
  // frame apart at least, so that the news is on the screen within the frame.
  void Notify();

 public Q_SLOTS:
  // Reads the view and shows it now.
  void Refresh();

 Q_SIGNALS:
  // The operator closes the window: no unit is to start any more. Emitted once. With units on
  // the wire (and the operator's yes), the window stays open showing them and closes itself
  // when the view says none is busy; the receiver finishes the engine, which lets them end.
  void finishRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Notified();
  void ShowHeading(const StationView& view);
  void PlaySounds(const StationView& view);
  bool HasSlot(int slot) const;
  // Makes the slots' tiles anew, in the grid's first cells.
  void RebuildSlots(const StationView& view);
  // Makes the muted tiles of the other adapters anew, in the cells after the slots'; the slots'
  // tiles stay as they are.
  void RebuildOthers(const std::vector<OtherAdapter>& others);

  StationControls& controls_;
  const StationHeading heading_;
  StationWindowOptions options_;
  // Until the window is first shown, while the image's pages are readied.
  std::unique_ptr<WindowImageReadier> imageReadier_;

  std::vector<SlotTile*> tiles_;
  std::vector<OtherAdapterTile*> others_;
  std::vector<OtherAdapter> othersShown_;
  QGridLayout* grid_;
  QLabel* passed_;
  QLabel* failed_;
  QLabel* inDoubt_;
  QLabel* yield_;
  QLabel* rate_;
  QLabel* left_;
  QLabel* causes_;
  QLabel* poolAway_;
  QLabel* poolEmpty_;
  QLabel* alert_;
  QLabel* closing_;

  std::atomic<bool> notified_{false};
  QElapsedTimer sinceRefresh_;
  QTimer frame_;
  ResultNews resultNews_;
  bool finishing_ = false;
};
