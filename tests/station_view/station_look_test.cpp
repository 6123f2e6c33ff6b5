// The station window's presentation layer: what a tile shows in each state (texts, colours,
// buttons), the heading's texts and banners, the closing question, the grid's columns and the
// muted tile of an adapter that is no slot. Both views paint these as they are.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "station/line/tile.h"
#include "station/view/colours.h"
#include "station/view/heading_look.h"
#include "station/view/other_adapter_look.h"
#include "station/view/tile_grid.h"
#include "station/view/tile_look.h"

namespace {

// Listed by hand, so a state added to TileState must be added here too, or the contrast and colour
// checks that loop over this list pass without ever having looked at it.
const std::vector<TileState> kEveryState = {
    TileState::kEmpty,   TileState::kWorking, TileState::kPass, TileState::kFail,
    TileState::kInDoubt, TileState::kPaused,  TileState::kLost,
};

// Builds a tile from just the fields a case cares about. The slot is fixed at 2, which is where
// the expected number "2" in the state checks comes from.
Tile TileOf(TileState state, int step = 0, int steps = 0, UnitValues values = {},
            std::string cause = "", bool heldInDoubt = false) {
  Tile tile;
  tile.slot = 2;
  tile.state = state;
  tile.step = step;
  tile.steps = steps;
  tile.values = std::move(values);
  tile.cause = std::move(cause);
  tile.heldInDoubt = heldInDoubt;
  return tile;
}

// Fills in the UUID as well, though the expected details of a passed tile list just name, MAC and
// minor: a UUID that leaked into them would break the exact comparison.
UnitValues Given() {
  UnitValues given;
  given.name = "BT-\xE6\xB5\x8B\xE8\xAF\x95-0042";  // Chinese in a name stays as it is
  given.mac = "C0FFEE001122";
  given.minor = "17";
  given.uuid = "FDA50693-A4E2-4FB1-AFCF-C6EB07647825";
  return given;
}

// Leaves name, minor and UUID empty, to show that a passed tile drops the whole line of a missing
// value instead of printing a label with nothing after it.
UnitValues MacOnly() {
  UnitValues values;
  values.mac = "C0FFEE001122";
  return values;
}

// One tile and the exact texts expected of it. The pause caption is a view that does not own its
// characters, so give it a string literal, which outlives the table.
struct StateCase {
  const char* name;
  Tile tile;
  std::string word;
  std::string details;
  std::string advice;
  std::string_view pause;
};

TEST(TileLook, EachStateSaysWhatTheOperatorNeeds) {
  // Where the details come from depends on the state: the step count while working, the unit's
  // values on a pass, the cause on a failure or a doubt. A lost tile shows its cause just when
  // heldInDoubt is set, and the advice changes with it: the same state then says to put the module
  // aside instead of plugging the adapter in again.
  const std::vector<StateCase> cases = {
      {"empty", TileOf(TileState::kEmpty), "\xE2\x97\x8B EMPTY", "", "seat a module", "Pause"},
      {"working", TileOf(TileState::kWorking, 3, 6, Given()), "\xE2\x86\xBB WORKING", "step 3 of 6",
       "leave it seated", "Pause"},
      {"pass", TileOf(TileState::kPass, 0, 0, Given()), "\xE2\x9C\x94 PASS",
       "Name  BT-\xE6\xB5\x8B\xE8\xAF\x95-0042\nMAC  C0FFEE001122\nMinor  17", "take it out",
       "Pause"},
      {"pass with a MAC only", TileOf(TileState::kPass, 0, 0, MacOnly()), "\xE2\x9C\x94 PASS",
       "MAC  C0FFEE001122", "take it out", "Pause"},
      {"fail", TileOf(TileState::kFail, 0, 0, Given(), "unexpected reply to AT+NAME"),
       "\xE2\x9C\x98 FAIL", "unexpected reply to AT+NAME", "put it in the reject tray", "Pause"},
      {"in doubt", TileOf(TileState::kInDoubt, 0, 0, Given(), "no reply to AT+MAC"), "? IN DOUBT",
       "no reply to AT+MAC", "leave it seated: retry with the same identity, or put it aside",
       "Pause"},
      {"paused", TileOf(TileState::kPaused), "\xE2\x80\x96 PAUSED", "", "", "Resume"},
      {"lost", TileOf(TileState::kLost), "\xE2\x9A\xA0 LOST", "", "plug the adapter in again",
       "Pause"},
      {"lost in doubt",
       TileOf(TileState::kLost, 0, 0, Given(), "port lost waiting for the reply to AT+MAC", true),
       "\xE2\x9A\xA0 LOST", "port lost waiting for the reply to AT+MAC",
       "the module on it is in doubt: put it aside", "Pause"},
      // A cause kept from before the adapter went is no news when nothing is in doubt.
      {"lost, nothing in doubt", TileOf(TileState::kLost, 0, 0, {}, "no reply to AT+NAME"),
       "\xE2\x9A\xA0 LOST", "", "plug the adapter in again", "Pause"},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Default presses and no Start button are enough here, because just the pause button's caption
    // is compared. Which buttons are shown and enabled is checked in the next test.
    const TileLook look = PresentTile(c.tile, {}, false);
    EXPECT_EQ(look.number, "2");
    EXPECT_EQ(look.word, c.word);
    EXPECT_EQ(look.details, c.details);
    EXPECT_EQ(look.advice, c.advice);
    EXPECT_EQ(look.pause.caption, c.pause);
    EXPECT_EQ(look.background, ColourOf(c.tile.state));
  }
}

// A view shows the buttons the look says, enabled as the station's rules say, never by rules
// of its own: only a unit in doubt offers its two decisions, only a station without a probe a
// Start button.
TEST(TileLook, ButtonsFollowTheStateAndThePressesAllowed) {
  // The expected ButtonLook values read as shown, enabled, caption. Whole looks are compared, so
  // the enabled flag and caption of a hidden button count as well.
  struct Case {
    TileState state;
    TilePresses presses;
    bool startButton;
    ButtonLook start, pause, retrySame, putAside;
  };
  // Start is shown when startButton is set and enabled by the first press flag; the second flag
  // enables the pause button. The two decisions are shown in doubt alone, yet stay enabled
  // throughout: in the working row both flags are false, so Start and Pause become {true, false},
  // while the hidden decisions remain {false, true}.
  const Case cases[] = {
      {TileState::kEmpty,
       {true, true},
       true,
       {true, true, "Start"},
       {true, true, "Pause"},
       {false, true, "Retry same identity"},
       {false, true, "Put aside"}},
      {TileState::kWorking,
       {false, false},
       true,
       {true, false, "Start"},
       {true, false, "Pause"},
       {false, true, "Retry same identity"},
       {false, true, "Put aside"}},
      {TileState::kInDoubt,
       {false, true},
       false,
       {false, false, "Start"},
       {true, true, "Pause"},
       {true, true, "Retry same identity"},
       {true, true, "Put aside"}},
      {TileState::kPaused,
       {false, true},
       false,
       {false, false, "Start"},
       {true, true, "Resume"},
       {false, true, "Retry same identity"},
       {false, true, "Put aside"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(WordOf(c.state)));
    const TileLook look = PresentTile(TileOf(c.state), c.presses, c.startButton);
    EXPECT_EQ(look.start, c.start);
    EXPECT_EQ(look.pause, c.pause);
    EXPECT_EQ(look.retrySame, c.retrySame);
    EXPECT_EQ(look.putAside, c.putAside);
  }
}

TEST(Colours, TextIsBlackOrWhiteWhicheverContrastsMore) {
  // The two mid greys pin the switch to a single step. By the WCAG formula, white on 0x75 gives
  // about 4.61 against 4.56 for black, while on 0x76 white gives about 4.54 against 4.62 for
  // black. Even at this worst point the better of the two stays above 4.5, so choosing this way
  // makes text readable on any solid background.
  const struct {
    TileColour background;
    TileColour text;
  } cases[] = {
      {{0xFF, 0xFF, 0xFF}, kBlack}, {{0x00, 0x00, 0x00}, kWhite},
      {{0xF0, 0xA0, 0x00}, kBlack},  // amber: in doubt, pool away
      {{0xC6, 0x28, 0x28}, kWhite},  // red: fail, pool empty, an alert
      {{0x1E, 0x63, 0xC8}, kWhite},  // blue: working, closing
      {{0x9E, 0x9E, 0x9E}, kBlack},  // grey: empty
      {{0x75, 0x75, 0x75}, kWhite},  // mid grey, either side of where black and white trade
      {{0x76, 0x76, 0x76}, kBlack},
  };
  for (const auto& c : cases) {
    // The casts make the channels print as numbers; a byte-sized channel would otherwise go to the
    // message as a character.
    SCOPED_TRACE(testing::Message() << int(c.background.red) << "," << int(c.background.green)
                                    << "," << int(c.background.blue));
    EXPECT_EQ(TextColourOn(c.background), c.text);
  }
}

// Every text the operator reads, on a tile, a banner or a muted tile, reads at the contrast
// accessibility guidance asks of text (4.5 to 1).
TEST(Colours, EveryTextReadsOnItsBackground) {
  for (const TileState state : kEveryState) {
    const TileLook look = PresentTile(TileOf(state), {}, false);
    EXPECT_GE(Contrast(look.text, look.background), 4.5) << WordOf(state);
  }
  // One source standing cannot be both away and empty, so two headings are needed to get both pool
  // banners in their shown state. The alert and closing banners are taken from the first.
  StationView view;
  view.source = SourceStanding::kAway;
  view.alert = "the report cannot be written: disk full";
  const HeadingLook away = PresentHeading(view, true);
  view.source = SourceStanding::kEmpty;
  const HeadingLook empty = PresentHeading(view, true);
  for (const BannerLook& banner : {away.poolAway, empty.poolEmpty, away.alert, away.closing}) {
    EXPECT_GE(Contrast(banner.textColour, banner.background), 4.5) << banner.text;
  }
  const OtherAdapterLook other = PresentOtherAdapter({"ttyUSB3", ""});
  EXPECT_GE(Contrast(other.text, other.background), 4.5);
  // Grey, and unlike any slot's state.
  EXPECT_EQ(other.background.red, other.background.green);
  // Equal red, green and blue make a grey. The empty state's tile is grey too, so the loop below
  // matters: the muted shade has to differ from it, or an adapter that is no slot would look like
  // a slot waiting for a module.
  EXPECT_EQ(other.background.green, other.background.blue);
  for (const TileState state : kEveryState) {
    EXPECT_NE(other.background, ColourOf(state)) << WordOf(state);
  }
}

// The texts are matched by position, so their order must stay the same as in the vector that the
// test builds from the look.
struct HeadingCase {
  const char* name;
  StationView view;
  std::vector<std::string> texts;  // left, passed, failed, in doubt, yield, rate, causes
};

TEST(HeadingLook, TheHeadingShowsTheShiftsFigures) {
  // Left at its defaults, this view has no count of identities and no yield, and both appear as a
  // placeholder mark. That differs from a known zero: the third view sets identitiesLeft to 0 and
  // must read "Identities left  0".
  StationView fresh;
  StationView busy;
  busy.identitiesLeft = 880;
  busy.passed = 117;
  busy.failed = 2;
  busy.inDoubt = 1;
  busy.firstPassYield = 0.975;
  busy.unitsPerHour = 41.6;
  // Four causes, one more than the heading names: the first three appear in the order given and a
  // trailing mark stands for the rest. The view with exactly three causes must end without that
  // mark. The counts here add up to 11 while failed is 2, so the list is shown as handed over, not
  // reconciled with the failure figure.
  busy.failuresByCause = {
      {"no reply", 5}, {"unexpected reply", 3}, {"port cannot be opened", 2}, {"other", 1}};
  StationView perfect;
  perfect.identitiesLeft = 0;
  perfect.passed = 3;
  perfect.firstPassYield = 1.0;
  // The rate is shown as a whole number, rounded and not cut off: 41.6 reads 42, and 123.5 reads
  // 124.
  perfect.unitsPerHour = 123.5;
  perfect.failuresByCause = {{"no reply", 1}, {"port lost", 1}, {"unexpected reply", 1}};
  const std::vector<HeadingCase> cases = {
      {"before the first module",
       fresh,
       {"Identities left  \xE2\x80\x94", "Pass  0", "Fail  0", "In doubt  0",
        "First-pass yield  \xE2\x80\x94", "0 units/h", "Failures: none"}},
      {"a busy shift",
       busy,
       {"Identities left  880", "Pass  117", "Fail  2", "In doubt  1", "First-pass yield  97.5 %",
        "42 units/h",
        "Failures: no reply 5  \xC2\xB7  unexpected reply 3  \xC2\xB7  port cannot be opened 2  "
        "\xC2\xB7  \xE2\x80\xA6"}},
      {"every module passed, three causes",
       perfect,
       {"Identities left  0", "Pass  3", "Fail  0", "In doubt  0", "First-pass yield  100.0 %",
        "124 units/h",
        "Failures: no reply 1  \xC2\xB7  port lost 1  \xC2\xB7  unexpected reply 1"}},
  };
  for (const HeadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HeadingLook look = PresentHeading(c.view, false);
    EXPECT_EQ((std::vector<std::string>{look.identitiesLeft, look.passed, look.failed, look.inDoubt,
                                        look.yield, look.rate, look.causes}),
              c.texts);
  }
}

// The yield in the C locale's digits whatever the process's locale (a Qt program takes the
// user's), to one decimal.
TEST(HeadingLook, TheYieldIsAPercentageToOneDecimal) {
  // Rounding goes to the nearest tenth of a percent: 2/3 is 66.66... and reads 66.7. It can also
  // reach the top, as 0.99999 is 99.999 % and reads "100.0 %", so that text alone does not prove
  // that every module passed first time.
  const std::pair<double, std::string> cases[] = {
      {0.0, "0.0 %"}, {0.5, "50.0 %"}, {0.875, "87.5 %"}, {2.0 / 3, "66.7 %"}, {0.99999, "100.0 %"},
  };
  for (const auto& [yield, text] : cases) EXPECT_EQ(YieldText(yield), text) << yield;
}

struct BannerCase {
  const char* name;
  SourceStanding source;
  std::string alert;
  bool away, empty;
};

// The pool banners keep their text and colour while hidden, so those are compared in every case
// and just the shown flag follows the source. The alert is independent of the pool: its own text
// decides whether it shows, and the last case has it up together with POOL EMPTY.
TEST(HeadingLook, PoolAwayPoolEmptyAndTheAlertAreShownWhileTheyHold) {
  const std::vector<BannerCase> cases = {
      {"available", SourceStanding::kAvailable, "", false, false},
      {"away", SourceStanding::kAway, "", true, false},
      {"empty, with an alert", SourceStanding::kEmpty, "the report cannot be written: disk full",
       false, true},
  };
  for (const BannerCase& c : cases) {
    SCOPED_TRACE(c.name);
    StationView view;
    view.source = c.source;
    view.alert = c.alert;
    const HeadingLook look = PresentHeading(view, false);
    EXPECT_EQ(look.poolAway.shown, c.away);
    EXPECT_EQ(look.poolAway.text, "POOL AWAY: no new unit starts; results wait");
    EXPECT_EQ(look.poolAway.background, (TileColour{0xF0, 0xA0, 0x00}));  // amber
    EXPECT_EQ(look.poolEmpty.shown, c.empty);
    EXPECT_EQ(look.poolEmpty.text, "POOL EMPTY");
    EXPECT_EQ(look.poolEmpty.background, (TileColour{0xC6, 0x28, 0x28}));  // red
    EXPECT_EQ(look.alert.shown, !c.alert.empty());
    EXPECT_EQ(look.alert.text, c.alert);
    EXPECT_EQ(look.alert.background, (TileColour{0xC6, 0x28, 0x28}));
    EXPECT_FALSE(look.closing.shown);
  }
}

// The question is put before closing starts and the banner stands while it is under way, so both
// are built from the same busy count and must agree on singular and plural. With 0 units the
// question is empty, but the banner still has a text of its own.
TEST(HeadingLook, ClosingAsksGivenTheUnitsOnTheWireAndSaysWhatItWaitsFor) {
  const struct {
    int busy;
    std::string question;  // empty: closes without asking
    std::string closing;
  } cases[] = {
      {0, "", "CLOSING: finishing\xE2\x80\xA6"},
      {1, "1 unit is on the wire. Close once it has finished?",
       "CLOSING once 1 unit on the wire has finished"},
      {2, "2 units are on the wire. Close once they have finished?",
       "CLOSING once 2 units on the wire have finished"},
      {12, "12 units are on the wire. Close once they have finished?",
       "CLOSING once 12 units on the wire have finished"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.busy);
    EXPECT_EQ(CloseQuestion(c.busy), c.question);
    StationView view;
    view.busy = c.busy;
    // Units on the wire do not bring up the closing banner by themselves; the second argument of
    // PresentHeading does.
    EXPECT_FALSE(PresentHeading(view, false).closing.shown);
    const BannerLook closing = PresentHeading(view, true).closing;
    EXPECT_TRUE(closing.shown);
    EXPECT_EQ(closing.text, c.closing);
    EXPECT_EQ(closing.background, (TileColour{0x1E, 0x63, 0xC8}));  // blue
  }
}

TEST(HeadingLook, TheWindowsTitleNamesTheProgramAndTheStationFile) {
  EXPECT_EQ(WindowTitle("line7.json"), "bleconf-station \xE2\x80\x94 line7.json");
  // A file name outside ASCII must come through byte for byte.
  EXPECT_EQ(WindowTitle("\xE4\xBA\x8C\xE7\xBA\xBF.json"),
            "bleconf-station \xE2\x80\x94 \xE4\xBA\x8C\xE7\xBA\xBF.json");
}

// A column count that was asked for wins, even over fewer slots: 4 asked with 3 slots stays 4.
// Asking for 0 means the square root of the slot count, rounded up: 9 slots give 3 columns, 10
// give 4. No slots at all still give 1, so the grid always has a column to place tiles in.
TEST(TileGrid, TheColumnsAskedOrAsSquareAGridAsTheSlotsAllow) {
  const struct {
    int asked;
    std::size_t slots;
    int columns;
  } cases[] = {{0, 0, 1}, {0, 1, 1}, {0, 2, 2},  {0, 4, 2}, {0, 5, 3}, {0, 6, 3},
               {0, 8, 3}, {0, 9, 3}, {0, 10, 4}, {2, 6, 2}, {4, 3, 4}, {1, 7, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(GridColumns(c.asked, c.slots), c.columns) << c.slots << " slots, " << c.asked;
  }
}

// The muted tiles take the cells after the slots', row by row; the slots' rows are theirs.
TEST(TileGrid, MutedTilesFollowTheSlotsRowByRow) {
  // Cells are {row, column} counted from 0, and a tile's index alone decides its cell. With 7
  // slots in 4 columns the slots take 2 rows; the next tile has index 7, so row 7 / 4 = 1 and
  // column 7 % 4 = 3, filling the gap in the slots' last row. Index 8 then opens row 2.
  const struct {
    std::size_t slots;
    int columns;
    int slotRows;
    std::vector<GridCell> others;  // the cells of the next two tiles
  } cases[] = {
      {3, 2, 2, {{1, 1}, {2, 0}}},
      {4, 2, 2, {{2, 0}, {2, 1}}},
      {7, 4, 2, {{1, 3}, {2, 0}}},
      {1, 1, 1, {{1, 0}, {2, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slots << " slots in " << c.columns);
    EXPECT_EQ(SlotRows(c.slots, c.columns), c.slotRows);
    EXPECT_EQ(CellOf(0, c.columns), (GridCell{0, 0}));
    for (std::size_t i = 0; i < c.others.size(); ++i) {
      // Muted tiles carry on the slots' numbering, so the first of them has the index equal to the
      // slot count.
      EXPECT_EQ(CellOf(c.slots + i, c.columns), c.others[i]);
    }
  }
}

// The location gets its "usb:" prefix just when there is one to show; an adapter with an unknown
// location yields an empty text, not a bare prefix.
TEST(OtherAdapterLook, SaysItsPortThatItIsNoSlotAndWhereItIsPluggedIn) {
  const OtherAdapterLook located = PresentOtherAdapter({"ttyUSB3", "1-1.4:1.0"});
  EXPECT_EQ(located.name, "ttyUSB3");
  EXPECT_EQ(located.notASlot, "not a slot of this station");
  EXPECT_EQ(located.usbLocation, "usb:1-1.4:1.0");
  EXPECT_EQ(PresentOtherAdapter({"COM12", ""}).usbLocation, "");
}

}  // namespace
