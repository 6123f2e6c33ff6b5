// The station window over a fake StationControls: what each tile and the heading show for a
// scripted view, which presses reach the controls, the refresh after Notify from another thread,
// the sounds, closing with units on the wire, and the muted tiles of adapters that are no slot.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBackingStore>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "station/view/heading_look.h"
#include "station/view/tile_look.h"
#include "station_app/other_adapter_tile.h"
#include "station_app/slot_tile.h"
#include "station_app/station_window.h"
#include "tests/station_app/fake_station_controls.h"

namespace {

using Sound = TonePlayer::Sound;
using Presses = std::vector<std::string>;

const std::vector<TileState> kEveryState = {
    TileState::kEmpty,   TileState::kWorking, TileState::kPass, TileState::kFail,
    TileState::kInDoubt, TileState::kPaused,  TileState::kLost,
};

QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The contrast ratio of two colours, as accessibility guidance measures it (1 to 21).
double Contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& colour) {
    const auto linear = [](double c) {
      return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

StationHeading TestHeading(bool probe, bool sounds = true) {
  return {"line7.station", "pool line7.db, station st-03", probe, sounds};
}

class StationWindowTest : public testing::Test {
 protected:
  void Open(const StationView& view, const StationHeading& heading = TestHeading(true),
            int columns = 0) {
    controls.Script(view);
    StationWindowOptions options;
    options.columns = columns;
    options.play = [this](Sound sound) { played.push_back(sound); };
    options.askToClose = [this](QWidget*, const QString& question) {
      asked.push_back(question);
      return answer;
    };
    window = std::make_unique<StationWindow>(controls, heading, options);
    QObject::connect(window.get(), &StationWindow::finishRequested, [this] { ++finishRequests; });
    window->resize(1500, 1000);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // Shows a new view as the engine would after a change.
  void Change(const StationView& view) {
    controls.Script(view);
    window->Refresh();
  }

  SlotTile* TileOf(int slot) {
    auto* tile = window->findChild<SlotTile*>(QStringLiteral("tile%1").arg(slot));
    EXPECT_NE(tile, nullptr) << "no tile for slot " << slot;
    return tile;
  }
  QLabel* Label(int slot, const char* name) { return TileOf(slot)->findChild<QLabel*>(name); }
  QPushButton* Button(int slot, const char* name) {
    return TileOf(slot)->findChild<QPushButton*>(name);
  }
  QLabel* HeadingLabel(const char* name) { return window->findChild<QLabel*>(name); }
  // The grid's cell of a tile: {row, column}.
  std::pair<int, int> CellOf(QWidget* tile) {
    auto* grid = window->findChild<QGridLayout*>(QStringLiteral("tiles"));
    const int index = grid->indexOf(tile);
    EXPECT_GE(index, 0);
    int row = -1;
    int column = -1;
    int rows = 0;
    int columns = 0;
    if (index >= 0) grid->getItemPosition(index, &row, &column, &rows, &columns);
    return {row, column};
  }
  // The muted tiles, in the grid's order (row by row).
  std::vector<OtherAdapterTile*> OtherTiles() {
    std::vector<OtherAdapterTile*> tiles;
    for (OtherAdapterTile* tile : window->findChildren<OtherAdapterTile*>()) tiles.push_back(tile);
    std::sort(tiles.begin(), tiles.end(),
              [this](OtherAdapterTile* a, OtherAdapterTile* b) { return CellOf(a) < CellOf(b); });
    return tiles;
  }
  // The port names the muted tiles show, in the grid's order.
  std::vector<QString> OtherNames() {
    std::vector<QString> names;
    for (OtherAdapterTile* tile : OtherTiles()) {
      names.push_back(Shown(tile->findChild<QLabel*>(QStringLiteral("portName"))));
    }
    return names;
  }
  // What the operator sees: a hidden label says nothing.
  QString Shown(QLabel* label) { return label->isVisible() ? label->text() : QString(); }

  FakeStationControls controls;
  std::unique_ptr<StationWindow> window;
  std::vector<Sound> played;
  std::vector<QString> asked;
  bool answer = true;
  int finishRequests = 0;
};

TEST_F(StationWindowTest, EveryTileShowsItsNumberWordSymbolAndColourWithReadableText) {
  Open(ViewOf(kEveryState));
  for (std::size_t i = 0; i < kEveryState.size(); ++i) {
    const TileState state = kEveryState[i];
    const int slot = static_cast<int>(i) + 1;
    SCOPED_TRACE(std::string(WordOf(state)));
    EXPECT_EQ(Label(slot, "number")->text(), QString::number(slot));
    EXPECT_EQ(Label(slot, "word")->text(), Text(SymbolOf(state)) + " " + Text(WordOf(state)));
    // The colour as drawn, at the tile's inner edge, where no child covers it.
    const QImage picture = TileOf(slot)->grab().toImage();
    const QColor expected = QColorOf(ColourOf(state));
    EXPECT_EQ(picture.pixelColor(6, picture.height() / 2).rgb(), expected.rgb());
    for (const char* name : {"number", "word", "details", "advice"}) {
      const QColor text = Label(slot, name)->palette().color(QPalette::WindowText);
      EXPECT_GE(Contrast(text, expected), 4.5) << name;
    }
  }
}

// The tile shows what the presentation layer makes of each state (its texts are checked there):
// every text in its label, a label with nothing to say hidden, the buttons it offers shown.
TEST_F(StationWindowTest, EachStateShowsItsLookAndOnlyInDoubtOffersItsChoice) {
  UnitValues given;
  given.name = "BLE-\xE6\xB5\x8B-0042";  // Chinese in a name shows as such
  given.mac = "C0FFEE001122";
  given.minor = "17";
  const std::vector<Tile> tiles = {
      {1, TileState::kWorking, 3, 6, given, ""},
      {1, TileState::kPass, 0, 0, given, ""},
      {1, TileState::kFail, 0, 0, given, "unexpected reply"},
      {1, TileState::kInDoubt, 0, 0, given, "no reply"},
      {1, TileState::kLost, 0, 0, {}, ""},
      {1, TileState::kLost, 0, 0, given, "port lost waiting for the reply to AT+MAC", true},
      {1, TileState::kPaused, 0, 0, {}, ""},
      {1, TileState::kEmpty, 0, 0, {}, ""},
  };
  Open(ViewOf({TileState::kEmpty}), TestHeading(false));
  for (const Tile& tile : tiles) {
    SCOPED_TRACE(std::string(WordOf(tile.state)) + (tile.heldInDoubt ? ", held in doubt" : ""));
    StationView view = ViewOf({tile.state});
    view.tiles[0] = tile;
    view.presses[0] = {true, tile.state != TileState::kWorking};
    Change(view);
    const TileLook look = PresentTile(tile, view.presses[0], true);
    EXPECT_EQ(Shown(Label(1, "number")), Text(look.number));
    EXPECT_EQ(Shown(Label(1, "word")), Text(look.word));
    EXPECT_EQ(Shown(Label(1, "details")), Text(look.details));
    EXPECT_EQ(Shown(Label(1, "advice")), Text(look.advice));
    const std::pair<const char*, ButtonLook> buttons[] = {{"start", look.start},
                                                          {"pause", look.pause},
                                                          {"retrySame", look.retrySame},
                                                          {"putAside", look.putAside}};
    for (const auto& [name, button] : buttons) {
      EXPECT_EQ(Button(1, name)->text(), Text(button.caption)) << name;
      EXPECT_EQ(Button(1, name)->isVisible(), button.shown) << name;
      EXPECT_EQ(Button(1, name)->isEnabled(), button.enabled) << name;
    }
    EXPECT_EQ(Button(1, "retrySame")->isVisible(), tile.state == TileState::kInDoubt);
  }
}

TEST_F(StationWindowTest, InDoubtButtonsPassThePressOnForTheirOwnSlot) {
  Open(ViewOf({TileState::kPass, TileState::kInDoubt, TileState::kInDoubt}));
  QTest::mouseClick(Button(3, "retrySame"), Qt::LeftButton);
  QTest::mouseClick(Button(2, "putAside"), Qt::LeftButton);
  EXPECT_EQ(controls.Presses(), (Presses{"retry 3", "aside 2"}));
}

TEST_F(StationWindowTest, PauseIsEnabledOnlyWhereTheStationAllowsIt) {
  StationView view = ViewOf({TileState::kEmpty, TileState::kWorking, TileState::kPaused});
  view.presses = {{false, true}, {false, false}, {false, true}};
  Open(view);
  EXPECT_TRUE(Button(1, "pause")->isEnabled());
  EXPECT_FALSE(Button(2, "pause")->isEnabled());
  EXPECT_TRUE(Button(3, "pause")->isEnabled());
  for (int slot : {1, 2, 3}) QTest::mouseClick(Button(slot, "pause"), Qt::LeftButton);
  EXPECT_EQ(controls.Presses(), (Presses{"pause 1", "pause 3"}));

  // The next view decides again.
  view.presses[1].mayPause = true;
  view.presses[0].mayPause = false;
  Change(view);
  EXPECT_FALSE(Button(1, "pause")->isEnabled());
  EXPECT_TRUE(Button(2, "pause")->isEnabled());
}

struct StartCase {
  const char* name;
  bool probe;
  Presses expected;
};

TEST_F(StationWindowTest, StartButtonsDigitsAndSpaceStartSlotsOnlyWithoutAProbe) {
  const std::vector<StartCase> cases = {
      {"without a probe", false, {"start 1", "start 2", "start 3", "start all"}},
      {"with a probe", true, {}},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    controls.ClearPresses();
    StationView view = ViewOf({TileState::kPass, TileState::kFail, TileState::kEmpty});
    view.presses[1].mayStart = false;
    Open(view, TestHeading(c.probe));
    EXPECT_EQ(Button(1, "start")->isVisible(), !c.probe);
    EXPECT_FALSE(Button(2, "start")->isEnabled());
    // What the operator can reach: a hidden button cannot be clicked.
    for (int slot : {1, 2}) {  // slot 2 may not start: nothing
      if (Button(slot, "start")->isVisible())
        QTest::mouseClick(Button(slot, "start"), Qt::LeftButton);
    }
    QTest::keyClick(window.get(), Qt::Key_2);
    QTest::keyClick(window.get(), Qt::Key_3, Qt::KeypadModifier);
    QTest::keyClick(window.get(), Qt::Key_9);  // no slot 9
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(controls.Presses(), c.expected);
  }
}

TEST_F(StationWindowTest, SpaceStartsEverySlotEvenAfterAButtonWasClicked) {
  Open(ViewOf({TileState::kPass, TileState::kEmpty}), TestHeading(false));
  QTest::mouseClick(Button(2, "start"), Qt::LeftButton);
  // A focused button would take Space for itself and press the slot's start again.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(),
                  Qt::Key_Space);
  EXPECT_EQ(controls.Presses(), (Presses{"start 2", "start all"}));
}

// The heading shows what the presentation layer makes of the figures (its texts are checked
// there), each in its label.
TEST_F(StationWindowTest, TheHeadingShowsTheShiftsFigures) {
  StationView fresh;
  StationView busy;
  busy.identitiesLeft = 880;
  busy.passed = 117;
  busy.failed = 2;
  busy.inDoubt = 1;
  busy.firstPassYield = 0.975;
  busy.unitsPerHour = 41.6;
  busy.failuresByCause = {
      {"no reply", 5}, {"unexpected reply", 3}, {"port cannot be opened", 2}, {"other", 1}};
  Open(fresh);
  EXPECT_EQ(HeadingLabel("fileName")->text(), "line7.station");
  EXPECT_EQ(HeadingLabel("source")->text(), "pool line7.db, station st-03");
  EXPECT_EQ(window->windowTitle(), "bleconf-station \u2014 line7.station");
  for (const StationView& view : {fresh, busy}) {
    SCOPED_TRACE(view.passed);
    Change(view);
    const HeadingLook look = PresentHeading(view, false);
    const std::pair<const char*, const std::string*> shown[] = {
        {"identitiesLeft", &look.identitiesLeft},
        {"passed", &look.passed},
        {"failed", &look.failed},
        {"inDoubt", &look.inDoubt},
        {"yield", &look.yield},
        {"rate", &look.rate},
        {"causes", &look.causes}};
    for (const auto& [name, text] : shown)
      EXPECT_EQ(Shown(HeadingLabel(name)), Text(*text)) << name;
  }
  // One figure as it reads, in case the look and the label agree on something wrong.
  EXPECT_EQ(Shown(HeadingLabel("yield")), "First-pass yield  97.5 %");
}

struct StandingCase {
  const char* name;
  SourceStanding source;
  std::string alert;
  QString away, empty, alertShown;
};

TEST_F(StationWindowTest, PoolAwayPoolEmptyAndTheAlertAreShownWhileTheyHold) {
  const QString away = "POOL AWAY: no new unit starts; results wait";
  const std::vector<StandingCase> cases = {
      {"available", SourceStanding::kAvailable, "", "", "", ""},
      {"away", SourceStanding::kAway, "", away, "", ""},
      {"empty", SourceStanding::kEmpty, "", "", "POOL EMPTY", ""},
      {"an alert", SourceStanding::kAvailable, "the report cannot be written: disk full", "", "",
       "the report cannot be written: disk full"},
      {"available again", SourceStanding::kAvailable, "", "", "", ""},
  };
  Open(ViewOf({TileState::kEmpty}));
  for (const StandingCase& c : cases) {
    SCOPED_TRACE(c.name);
    StationView view = ViewOf({TileState::kEmpty});
    view.source = c.source;
    view.alert = c.alert;
    Change(view);
    EXPECT_EQ(Shown(HeadingLabel("poolAway")), c.away);
    EXPECT_EQ(Shown(HeadingLabel("poolEmpty")), c.empty);
    EXPECT_EQ(Shown(HeadingLabel("alert")), c.alertShown);
    // Pool empty and the alert are drawn on red.
    for (const char* name : {"poolEmpty", "alert"}) {
      QLabel* label = HeadingLabel(name);
      if (!label->isVisible()) continue;
      const QColor drawn = label->grab().toImage().pixelColor(1, 1);
      EXPECT_GT(drawn.red(), 150) << name;
      EXPECT_LT(drawn.green(), 80) << name;
    }
  }
}

TEST_F(StationWindowTest, ManyNotificationsFromAnotherThreadMakeOneRefresh) {
  Open(ViewOf({TileState::kWorking}));
  QTest::qWait(50);
  const int before = controls.views();
  controls.Script(ViewOf({TileState::kPass}));
  std::thread engine([this] {
    for (int i = 0; i < 500; ++i) window->Notify();
  });
  engine.join();
  QTest::qWait(100);
  EXPECT_EQ(controls.views(), before + 1);
  EXPECT_EQ(Label(1, "word")->text(), Text(SymbolOf(TileState::kPass)) + " PASS");

  // News after that refresh is not swallowed, even within the same frame.
  controls.Script(ViewOf({TileState::kFail}));
  std::thread later([this] { window->Notify(); });
  later.join();
  QTest::qWait(100);
  EXPECT_EQ(controls.views(), before + 2);
  EXPECT_EQ(Label(1, "word")->text(), Text(SymbolOf(TileState::kFail)) + " FAIL");
}

TEST_F(StationWindowTest, ANotificationRightAfterARefreshWaitsHalfAFrame) {
  Open(ViewOf({TileState::kWorking}));
  controls.Script(ViewOf({TileState::kPass}));
  window->Refresh();
  const int before = controls.views();
  const auto refreshed = std::chrono::steady_clock::now();
  std::thread engine([this] { window->Notify(); });
  engine.join();
  while (controls.views() == before &&
         std::chrono::steady_clock::now() - refreshed < std::chrono::seconds(2)) {
    QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  // Refreshes half a frame apart at least (8 ms, on a precise timer; a millisecond of margin).
  EXPECT_EQ(controls.views(), before + 1);
  EXPECT_GE(std::chrono::steady_clock::now() - refreshed, std::chrono::milliseconds(7));
}

TEST_F(StationWindowTest, ClosingWithUnitsOnTheWireAsksAndClosesOnceTheyHaveEnded) {
  StationView view = ViewOf({TileState::kWorking, TileState::kWorking});
  view.busy = 2;
  Open(view);

  answer = false;
  EXPECT_FALSE(window->close());
  EXPECT_EQ(asked,
            (std::vector<QString>{"2 units are on the wire. Close once they have finished?"}));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(finishRequests, 0);

  answer = true;
  EXPECT_FALSE(window->close());  // stays to show the units ending
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(finishRequests, 1);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(HeadingLabel("closing")->isVisible());

  view.busy = 1;
  view.tiles[0].state = TileState::kPass;
  Change(view);
  EXPECT_FALSE(window->close());  // asked once only
  EXPECT_EQ(asked.size(), 2u);
  QTest::qWait(20);
  EXPECT_TRUE(window->isVisible());

  view.busy = 0;
  view.tiles[1].state = TileState::kPass;
  Change(view);
  QTest::qWait(20);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(finishRequests, 1);
}

TEST_F(StationWindowTest, ClosingAnIdleStationClosesWithoutAsking) {
  Open(ViewOf({TileState::kPass}));
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(finishRequests, 1);
}

TEST_F(StationWindowTest, APassOrAFailureIsHeardWhenATileTurnsToIt) {
  using S = TileState;
  Open(ViewOf({S::kWorking, S::kWorking, S::kPass}));
  EXPECT_TRUE(played.empty());  // what the first view holds is not news
  const std::vector<std::pair<std::vector<S>, std::vector<Sound>>> steps = {
      {{S::kPass, S::kWorking, S::kPass}, {Sound::kPass}},
      {{S::kPass, S::kWorking, S::kPass}, {}},  // still shown: heard once
      {{S::kPass, S::kFail, S::kEmpty}, {Sound::kFail}},
      {{S::kEmpty, S::kFail, S::kPass}, {Sound::kPass}},
      {{S::kPass, S::kInDoubt, S::kFail}, {Sound::kPass, Sound::kFail}},
      {{S::kWorking, S::kPaused, S::kLost}, {}},
  };
  for (const auto& [states, heard] : steps) {
    played.clear();
    Change(ViewOf(states));
    EXPECT_EQ(played, heard);
  }
}

TEST_F(StationWindowTest, NothingIsHeardWhenTheSoundsAreOff) {
  Open(ViewOf({TileState::kWorking, TileState::kWorking}), TestHeading(true, false));
  Change(ViewOf({TileState::kPass, TileState::kFail}));
  EXPECT_TRUE(played.empty());
}

TEST(TonePlayer, PlaysOrDoesNothingWithoutHoldingUpTheWindow) {
  // Headless runs have no audio output; either way neither setting up nor playing may wait.
  const auto start = std::chrono::steady_clock::now();
  TonePlayer player;
  player.Play(TonePlayer::Sound::kPass);
  player.Play(TonePlayer::Sound::kFail);
  QTest::qWait(50);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// Wherever the tones module is looked for, the first sound either finds it and an audio output,
// or leaves the sounds off with the loader's own reason; playing on never fails.
TEST(TonePlayer, TheFirstSoundLoadsTheModuleOrLeavesTheSoundsOffWithTheReason) {
  QTemporaryDir empty;
  QTemporaryDir notModule;  // a file under the module's name that is no library
  QFile text(notModule.filePath(QStringLiteral(TONES_MODULE_NAME)));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("a text file named as the tones module is, which the loader refuses as no library\n");
  text.close();
  const struct {
    QStringList folders;
    const char* because;  // the reason the sounds are off, or a piece of it; empty: loaded
  } cases[] = {
      {{empty.path()}, "No such file or directory"},
      {{notModule.path()}, "invalid ELF header"},
      {{empty.path(), notModule.path()}, "invalid ELF header"},
      {{empty.path(), QStringLiteral(TONES_MODULE_FOLDER)}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folders.join(QStringLiteral(", ")).toStdString());
    TonePlayer player(c.folders, nullptr);
    player.Play(TonePlayer::Sound::kPass);
    player.Play(TonePlayer::Sound::kFail);
    if (*c.because != '\0') {
      EXPECT_FALSE(player.ready());
      EXPECT_TRUE(player.silentBecause().contains(QLatin1String(c.because)))
          << player.silentBecause().toStdString();
      EXPECT_TRUE(player.silentBecause().contains(QStringLiteral(TONES_MODULE_NAME)))
          << player.silentBecause().toStdString();
    } else {
      // A test run may have no audio output; the module itself was loaded and asked.
      EXPECT_TRUE(player.ready() || player.silentBecause() == QStringLiteral("no audio output"))
          << player.silentBecause().toStdString();
    }
  }
}

// With its sounds on and no tones module beside this test program, the window passes and fails
// units as ever, silent.
TEST(StationWindowSounds, WithoutTheTonesModuleTheWindowRunsOnSilent) {
  FakeStationControls controls;
  controls.Script(ViewOf({TileState::kWorking, TileState::kWorking}));
  StationWindow window(controls, TestHeading(true, true));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  controls.Script(ViewOf({TileState::kPass, TileState::kFail}));
  window.Refresh();
  controls.Script(ViewOf({TileState::kFail, TileState::kPass}));
  window.Refresh();
  QTest::qWait(20);
  EXPECT_TRUE(window.isVisible());
  const QString word = window.findChild<SlotTile*>(QStringLiteral("tile1"))
                           ->findChild<QLabel*>(QStringLiteral("word"))
                           ->text();
  EXPECT_TRUE(word.endsWith(QStringLiteral("FAIL"))) << word.toStdString();
}

struct GridCase {
  int slots;
  int columns;  // asked for; 0: as square as possible
  int expected;
};

TEST_F(StationWindowTest, TilesStandInAGridOfTheColumnsAskedOrAsSquareAsPossible) {
  const std::vector<GridCase> cases = {{1, 0, 1}, {4, 0, 2}, {5, 0, 3}, {6, 0, 3},
                                       {8, 0, 3}, {6, 2, 2}, {3, 4, 3}};
  for (const GridCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slots << " slots, " << c.columns << " columns");
    Open(ViewOf(std::vector<TileState>(c.slots, TileState::kEmpty)), TestHeading(true), c.columns);
    std::set<int> lefts;
    std::set<int> tops;
    for (int slot = 1; slot <= c.slots; ++slot) {
      lefts.insert(TileOf(slot)->x());
      tops.insert(TileOf(slot)->y());
    }
    EXPECT_EQ(static_cast<int>(lefts.size()), c.expected);
    EXPECT_EQ(static_cast<int>(tops.size()), (c.slots + c.expected - 1) / c.expected);
    // In the station file's order, row by row.
    if (c.slots > 1) {
      EXPECT_LT(TileOf(1)->x(), TileOf(2)->x());
    }
  }
}

// The width `texts` take side by side in the widget's type now.
int TextWidth(const QWidget* widget, const QStringList& texts) {
  int width = 0;
  for (const QString& text : texts) width += QFontMetrics(widget->font()).horizontalAdvance(text);
  return width;
}

// On a narrow window every tile keeps its equal share of the row whatever it shows (a neighbour's
// long word never pushes a tile aside), and a word or a pair of buttons too wide for its tile is
// set in smaller type rather than cut; what fits keeps its full size.
TEST_F(StationWindowTest, TilesShareTheRowEquallyAndTextTooWideIsShownSmallerNotCut) {
  Open(ViewOf({TileState::kEmpty, TileState::kInDoubt, TileState::kWorking, TileState::kPass}),
       TestHeading(true), 4);
  window->resize(1200, 700);
  QTest::qWait(50);
  std::set<int> widths;
  for (int slot = 1; slot <= 4; ++slot) widths.insert(TileOf(slot)->width());
  EXPECT_LE(*widths.rbegin() - *widths.begin(), 1) << "tiles of unequal width";

  QLabel* empty = Label(1, "word");
  EXPECT_EQ(empty->font().pixelSize(), 46);
  for (const int slot : {2, 3}) {
    QLabel* word = Label(slot, "word");
    EXPECT_LT(word->font().pixelSize(), 46) << Shown(word).toStdString();
    EXPECT_LE(TextWidth(word, {word->text()}), word->width()) << Shown(word).toStdString();
  }
  QPushButton* retry = Button(2, "retrySame");
  QPushButton* aside = Button(2, "putAside");
  EXPECT_LE(TextWidth(retry, {retry->text()}), retry->width());
  EXPECT_LE(TextWidth(aside, {aside->text()}), aside->width());

  // Room again: the full size comes back.
  window->resize(2400, 700);
  QTest::qWait(50);
  EXPECT_EQ(Label(2, "word")->font().pixelSize(), 46);
}

// Tiles are made before the window has its size: what they show is fitted to the width they
// get when the window first shows, with no resize after.
TEST_F(StationWindowTest, AWindowShowsItsTilesTextsFittedFromItsFirstShowing) {
  Open(ViewOf({TileState::kInDoubt, TileState::kEmpty}), TestHeading(true), 4);
  QLabel* word = Label(1, "word");
  EXPECT_LT(word->font().pixelSize(), 46) << Shown(word).toStdString();
  EXPECT_LE(TextWidth(word, {word->text()}), word->width()) << Shown(word).toStdString();
  EXPECT_EQ(Label(2, "word")->font().pixelSize(), 46);
}

// A window given its size from the start, as the station's is given the screen's, readies the
// image it is drawn into while it builds its tiles: it shows at that size, and the image holds
// all of its first drawing.
TEST_F(StationWindowTest, AWindowSizedFromTheStartDrawsAllOfItselfAtThatSize) {
  controls.Script(
      ViewOf({TileState::kPass, TileState::kFail, TileState::kInDoubt, TileState::kLost}));
  StationWindowOptions options;
  options.play = [](Sound) {};
  options.size = QSize(1600, 1000);
  StationWindow sized(controls, TestHeading(true), options);
  sized.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sized));
  QApplication::processEvents();
  EXPECT_EQ(sized.size(), QSize(1600, 1000));
  auto* drawn = dynamic_cast<QImage*>(sized.backingStore()->paintDevice());
  ASSERT_NE(drawn, nullptr);
  ASSERT_EQ(drawn->size(), QSize(1600, 1000));
  EXPECT_EQ(*drawn, sized.grab().toImage().convertToFormat(drawn->format()));
}

StationView WithOthers(StationView view, std::vector<OtherAdapter> others) {
  view.otherAdapters = std::move(others);
  return view;
}

struct MutedCase {
  const char* name;
  int slots;
  int columns;
  std::vector<std::pair<int, int>> cells;  // of the muted tiles, in the list's order
};

TEST_F(StationWindowTest, OtherAdaptersAreMutedTilesAfterTheSlotsWithNothingToPress) {
  const std::vector<OtherAdapter> others = {{"ttyUSB3", "1-1.4:1.0"}, {"ttyUSB7", ""}};
  const std::vector<MutedCase> cases = {
      {"square grid of three", 3, 0, {{1, 1}, {2, 0}}},
      {"a full row of slots", 4, 2, {{2, 0}, {2, 1}}},
      {"four columns asked", 7, 4, {{1, 3}, {2, 0}}},
      {"one slot", 1, 0, {{1, 0}, {2, 0}}},
  };
  for (const MutedCase& c : cases) {
    SCOPED_TRACE(c.name);
    controls.ClearPresses();
    Open(WithOthers(ViewOf(std::vector<TileState>(c.slots, TileState::kEmpty)), others),
         TestHeading(false), c.columns);
    const std::vector<OtherAdapterTile*> muted = OtherTiles();
    ASSERT_EQ(muted.size(), others.size());
    for (std::size_t i = 0; i < muted.size(); ++i) {
      SCOPED_TRACE(others[i].name);
      OtherAdapterTile* tile = muted[i];
      EXPECT_EQ(CellOf(tile), c.cells[i]);
      EXPECT_TRUE(tile->isVisible());
      const auto label = [tile](const char* name) { return tile->findChild<QLabel*>(name); };
      EXPECT_EQ(Shown(label("portName")), QString::fromStdString(others[i].name));
      EXPECT_EQ(Shown(label("notASlot")), "not a slot of this station");
      EXPECT_EQ(Shown(label("usbLocation")),
                others[i].usbLocation.empty()
                    ? QString()
                    : "usb:" + QString::fromStdString(others[i].usbLocation));
      // Not numbered, and nothing on it to press.
      EXPECT_EQ(label("number"), nullptr);
      EXPECT_TRUE(tile->findChildren<QAbstractButton*>().isEmpty());
      // Smaller type than a slot's word.
      EXPECT_LT(label("portName")->font().pixelSize(), Label(1, "word")->font().pixelSize());
      // Grey, and unlike any slot's state, with readable text.
      const QImage picture = tile->grab().toImage();
      const QColor drawn = picture.pixelColor(4, picture.height() / 2);
      EXPECT_EQ(drawn.red(), drawn.green());
      EXPECT_EQ(drawn.green(), drawn.blue());
      for (const TileState state : kEveryState) {
        EXPECT_NE(drawn.rgb(), QColorOf(ColourOf(state)).rgb()) << WordOf(state);
      }
      for (const char* name : {"portName", "notASlot", "usbLocation"}) {
        EXPECT_GE(Contrast(label(name)->palette().color(QPalette::WindowText), drawn), 4.5) << name;
      }
      // A click anywhere on it, or a focus moved to it, presses nothing.
      QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
      QTest::mouseClick(label("portName"), Qt::LeftButton);
      EXPECT_FALSE(tile->hasFocus());
    }
    // The slot digits start only slots: the cell after the last slot is no slot.
    QTest::keyClick(window.get(), static_cast<Qt::Key>(Qt::Key_0 + c.slots + 1));
    EXPECT_EQ(controls.Presses(), Presses{});
  }
}

TEST_F(StationWindowTest, ARowOfMutedTilesAloneIsLowerThanTheSlotsRows) {
  Open(WithOthers(ViewOf({TileState::kPass, TileState::kFail}), {{"ttyUSB9", "3-2"}}),
       TestHeading(true), 2);
  const std::vector<OtherAdapterTile*> muted = OtherTiles();
  ASSERT_EQ(muted.size(), 1u);
  EXPECT_LT(muted[0]->height(), TileOf(1)->height() / 2);
  EXPECT_GE(muted[0]->y(), TileOf(1)->y() + TileOf(1)->height());
}

TEST_F(StationWindowTest, MutedTilesFollowTheListAndLeaveTheSlotsTilesAsTheyWere) {
  StationView view = ViewOf({TileState::kWorking, TileState::kPass, TileState::kEmpty});
  view.tiles[0].step = 2;
  view.tiles[0].steps = 5;
  Open(view, TestHeading(false));
  // Guarded: a tile made anew may take a deleted one's address.
  std::vector<QPointer<SlotTile>> slots;
  std::vector<std::pair<int, int>> cells;
  std::vector<int> lefts;
  for (int slot : {1, 2, 3}) {
    slots.push_back(TileOf(slot));
    cells.push_back(CellOf(TileOf(slot)));
    lefts.push_back(TileOf(slot)->x());
  }
  const QPoint first = TileOf(1)->pos();
  const std::vector<std::vector<OtherAdapter>> lists = {
      {{"ttyUSB4", "1-1.3"}},
      {{"ttyUSB4", "1-1.3"}, {"ttyACM0", ""}},
      {{"ttyACM0", ""}},                        // the first one pulled out
      {{"ttyACM0", ""}, {"ttyUSB4", "1-1.2"}},  // back, somewhere else
      {},
      {{"ttyUSB11", "2-1"}},
  };
  for (const std::vector<OtherAdapter>& list : lists) {
    SCOPED_TRACE(testing::Message() << list.size() << " other adapters");
    Change(WithOthers(view, list));
    std::vector<QString> expected;
    for (const OtherAdapter& adapter : list)
      expected.push_back(QString::fromStdString(adapter.name));
    EXPECT_EQ(OtherNames(), expected);
    for (OtherAdapterTile* tile : OtherTiles()) {
      const std::string& location = tile->adapter().usbLocation;
      EXPECT_EQ(Shown(tile->findChild<QLabel*>(QStringLiteral("usbLocation"))),
                location.empty() ? QString() : "usb:" + QString::fromStdString(location));
    }
    // The same tiles, in the same cells, showing what they showed. (A row of muted tiles
    // alone takes some height from the slots' rows, never their places in the grid.)
    EXPECT_EQ(TileOf(1)->pos(), first);
    for (int slot : {1, 2, 3}) {
      const std::size_t i = static_cast<std::size_t>(slot - 1);
      ASSERT_FALSE(slots[i].isNull());
      EXPECT_EQ(TileOf(slot), slots[i].data());
      EXPECT_EQ(CellOf(TileOf(slot)), cells[i]);
      EXPECT_EQ(TileOf(slot)->x(), lefts[i]);
      EXPECT_EQ(Label(slot, "word")->text(),
                Text(SymbolOf(view.tiles[i].state)) + " " + Text(WordOf(view.tiles[i].state)));
    }
    EXPECT_EQ(Shown(Label(1, "details")), "step 2 of 5");
  }
  // The slots' buttons still reach the engine.
  QTest::mouseClick(Button(3, "start"), Qt::LeftButton);
  EXPECT_EQ(controls.Presses(), Presses{"start 3"});

  // A refresh with the same list keeps the muted tiles themselves, and a slot's news still shows
  // when the list changes with it.
  ASSERT_EQ(OtherTiles().size(), 1u);
  const QPointer<OtherAdapterTile> before = OtherTiles()[0];
  Change(WithOthers(view, lists.back()));
  ASSERT_FALSE(before.isNull());
  EXPECT_EQ(OtherTiles(), std::vector<OtherAdapterTile*>{before.data()});
  view.tiles[0].state = TileState::kPass;
  Change(WithOthers(view, {{"ttyUSB12", ""}}));
  EXPECT_EQ(OtherNames(), std::vector<QString>{"ttyUSB12"});
  EXPECT_EQ(Label(1, "word")->text(), Text(SymbolOf(TileState::kPass)) + " PASS");
  EXPECT_FALSE(slots[0].isNull());
}

TEST_F(StationWindowTest, MutedTilesMoveBehindTheSlotsWhenTheSlotsChange) {
  const std::vector<OtherAdapter> others = {{"ttyUSB5", ""}};
  Open(WithOthers(ViewOf({TileState::kEmpty}), others));
  EXPECT_EQ(CellOf(OtherTiles().at(0)), std::make_pair(1, 0));
  Change(WithOthers(ViewOf(std::vector<TileState>(5, TileState::kEmpty)), others));
  ASSERT_EQ(OtherTiles().size(), 1u);
  EXPECT_EQ(CellOf(OtherTiles().at(0)), std::make_pair(1, 2));
  EXPECT_EQ(OtherNames(), std::vector<QString>{"ttyUSB5"});
}

}  // namespace
