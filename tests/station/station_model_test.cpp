// The station window's rules as sequences of events: what the tiles show, which orders reach the
// engine (each a claim of the pool or a decision on one), and the shift's figures.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "station/line/station_model.h"

namespace {

using Clock = StationModel::Clock;
using Kind = SlotOrder::Kind;

// One thing that happens at the station.
enum class Ev {
  kAnswer,      // the probe is answered
  kSilent,      // the probe is not answered
  kStarted,     // the engine started the unit it was ordered to (6 lines)
  kPass,        // the unit ended done
  kInDoubt,     // the unit ended with lines sent and no good answer (no reply)
  kUnsent,      // the unit ended failed before any line went out
  kNotStarted,  // the engine could not start the unit (no identity, port not opened)
  kRetry,       // the operator: retry with the same identity
  kPutAside,    // the operator: put it aside
  kPause,       // the operator: pause, or end the pause
  kPress,       // the operator: start the slot (no probe)
  kPressAll,    // the operator: start every slot (no probe)
  kGone,        // the adapter went away
  kBack,        // the adapter came back
  kAway,        // the pool cannot be reached
  kEmpty,       // the pool has nothing left
  kAvailable,   // the pool is back, with identities
};

// An event without a slot means slot 1, so {Ev::kAnswer} and {Ev::kAnswer, 1} are the same. Feed
// ignores the slot for kPressAll and for the three pool events, which concern the station as a
// whole.
struct E {
  Ev ev;
  int slot = 1;
};

// A fixed zero point in place of the real clock, so times and rates come out the same on every
// run.
const Clock::time_point kShiftStart{};

// Feeds the events, a minute apart, and returns every order the model gave.
std::vector<SlotOrder> Feed(StationModel& model, const std::vector<E>& events) {
  // Orders are kept in the order the model gave them across the whole sequence. The cases compare
  // this list exactly, so a repeated, missing or swapped order fails.
  std::vector<SlotOrder> orders;
  const auto add = [&orders](const std::vector<SlotOrder>& more) {
    orders.insert(orders.end(), more.begin(), more.end());
  };
  // Time starts over in each call: the first event is at minute 1, and a second Feed on the same
  // model goes through the same minutes again. A test that depends on time across several calls
  // has to count with its own times, as the hourly rate test does.
  auto at = kShiftStart;
  for (const E& e : events) {
    at += std::chrono::minutes(1);
    switch (e.ev) {
      case Ev::kAnswer:
        add(model.Probed(e.slot, true));
        break;
      case Ev::kSilent:
        add(model.Probed(e.slot, false));
        break;
      // Leaves the unit part way through, at step 3 of 6, with a name made from the slot ("BLE-1"
      // for slot 1). Tests of the tile's name and step rely on these values.
      case Ev::kStarted: {
        UnitValues values;
        values.name = "BLE-" + std::to_string(e.slot);
        model.UnitStarted(e.slot, values, 6);
        model.StepStarted(e.slot, 3);
        break;
      }
      case Ev::kPass:
        // Of the two flags, the first says the unit ended done and the second that lines had gone
        // out to the module. For a unit that is not done, the second decides the tile: {false,
        // true} gives kInDoubt, because the module may hold the identity, and {false, false} gives
        // kFail.
        add(model.UnitEnded(e.slot, {true, true, ExitCode::kDone, ""}, at));
        break;
      case Ev::kInDoubt:
        add(model.UnitEnded(e.slot, {false, true, ExitCode::kNoReply, "no reply to AT+NAME"}, at));
        break;
      case Ev::kUnsent:
        add(model.UnitEnded(e.slot, {false, false, ExitCode::kFailed, "cannot send"}, at));
        break;
      // Takes back an order that came to nothing. On a first start the slot is free again, so one
      // more answer orders a new start; on a retry the slot goes back to being in doubt.
      case Ev::kNotStarted:
        model.UnitNotStarted(e.slot);
        break;
      case Ev::kRetry:
        add(model.RetrySamePressed(e.slot));
        break;
      case Ev::kPutAside:
        add(model.PutAsidePressed(e.slot));
        break;
      case Ev::kPause:
        // A toggle: the first kPause pauses the slot and the next one ends the pause. Ending it
        // adds no order here; a module seated meanwhile gets its start from the next answer.
        model.PauseToggled(e.slot);
        break;
      case Ev::kPress:
        add(model.StartPressed(e.slot));
        break;
      case Ev::kPressAll:
        add(model.StartAllPressed());
        break;
      case Ev::kGone:
        model.AdapterGone(e.slot);
        break;
      case Ev::kBack:
        model.AdapterBack(e.slot);
        break;
      case Ev::kAway:
        add(model.SourceChanged(SourceStanding::kAway));
        break;
      case Ev::kEmpty:
        add(model.SourceChanged(SourceStanding::kEmpty));
        break;
      case Ev::kAvailable:
        // Unlike the end of a pause, the pool's return can give orders by itself: a module that
        // was seated while the pool was away is started at once, with no further answer.
        add(model.SourceChanged(SourceStanding::kAvailable));
        break;
    }
  }
  return orders;
}

// The count must not be negative, since the cast would turn it into an enormous size.
std::vector<E> Repeat(Ev ev, int times, int slot = 1) {
  return std::vector<E>(static_cast<std::size_t>(times), E{ev, slot});
}

// Takes the first list by value and extends that copy, so shared sequences such as kOnePass stay
// unchanged and can begin many cases.
std::vector<E> Then(std::vector<E> first, const std::vector<E>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

const SlotOrder kStart1{Kind::kStart, 1};
const SlotOrder kStart2{Kind::kStart, 2};
const SlotOrder kRetry1{Kind::kRetrySame, 1};
const SlotOrder kAside1{Kind::kPutAside, 1};

// Seated (two answers), started and ended done.
const std::vector<E> kOnePass = {{Ev::kAnswer}, {Ev::kAnswer}, {Ev::kStarted}, {Ev::kPass}};
// Differs from kOnePass in its last event alone. It leaves slot 1 holding a module that may have
// the identity, which is where the retry and put-aside cases begin.
const std::vector<E> kOneInDoubt = {{Ev::kAnswer}, {Ev::kAnswer}, {Ev::kStarted}, {Ev::kInDoubt}};

// The name becomes part of the test's name, so it must be unique in its list and made of letters,
// digits or underscores, as GoogleTest requires.
struct ProbeCase {
  const char* name;
  std::vector<E> events;
  std::vector<SlotOrder> orders;
  TileState state;  // slot 1 at the end
};

class ProbedSlot : public ::testing::TestWithParam<ProbeCase> {};

// Checks orders and tile separately because either can be right while the other is wrong: a pass
// that stays on show could still hide a second claim of the pool. Slot 2 is there so that an order
// for the wrong slot would be noticed.
TEST_P(ProbedSlot, ShowsTheTileAndOrdersWhatTheEventsCallFor) {
  const ProbeCase& c = GetParam();
  StationModel model({{1, 2}, true});
  EXPECT_EQ(Feed(model, c.events), c.orders);
  // The word is added to the message because an enum class value has no readable form of its own
  // in a failure.
  EXPECT_EQ(model.TileOf(1).state, c.state) << WordOf(model.TileOf(1).state);
}

// Two answers in a row seat a module, and three misses in a row take it out. With five answers the
// second orders kStart1 and the other three order nothing, as a unit is already on order; the tile
// stays kEmpty until kStarted. In answer, silent, answer, silent, answer no two answers are
// adjacent, so nothing starts. After a pass, two misses followed by answers keep kPass and claim
// nothing more, while three misses and two answers order kStart1 again. Three misses in doubt also
// order kAside1, so the identity is not left with the slot.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ProbedSlot,
    ::testing::Values(
        ProbeCase{"OneAnswerStartsNothing", {{Ev::kAnswer}}, {}, TileState::kEmpty},
        ProbeCase{
            "TwoAnswersInARowStartOneUnit", Repeat(Ev::kAnswer, 5), {kStart1}, TileState::kEmpty},
        ProbeCase{"AFlappingProbeStartsNothing",
                  {{Ev::kAnswer}, {Ev::kSilent}, {Ev::kAnswer}, {Ev::kSilent}, {Ev::kAnswer}},
                  {},
                  TileState::kEmpty},
        ProbeCase{"WorkingShowsTheStep",
                  {{Ev::kAnswer}, {Ev::kAnswer}, {Ev::kStarted}},
                  {kStart1},
                  TileState::kWorking},
        ProbeCase{"SeatedAfterPassAndStillAnsweringStaysPassWithNoSecondClaim",
                  Then(kOnePass, Repeat(Ev::kAnswer, 20)),
                  {kStart1},
                  TileState::kPass},
        ProbeCase{"TwoMissesDoNotTakeThePassAway",
                  Then(kOnePass, {{Ev::kSilent}, {Ev::kSilent}, {Ev::kAnswer}, {Ev::kAnswer}}),
                  {kStart1},
                  TileState::kPass},
        ProbeCase{"TakenOutAfterPassTheNextModuleStarts",
                  Then(Then(kOnePass, Repeat(Ev::kSilent, 3)), Repeat(Ev::kAnswer, 2)),
                  {kStart1, kStart1},
                  TileState::kEmpty},
        ProbeCase{"AFailIsHeldWhileTheModuleIsSeated",
                  {{Ev::kAnswer},
                   {Ev::kAnswer},
                   {Ev::kStarted},
                   {Ev::kUnsent},
                   {Ev::kAnswer},
                   {Ev::kAnswer}},
                  {kStart1},
                  TileState::kFail},
        ProbeCase{"PulledMidUnitIsInDoubt", kOneInDoubt, {kStart1}, TileState::kInDoubt},
        ProbeCase{"InDoubtAndStillAnsweringWaitsForTheOperator",
                  Then(kOneInDoubt, Repeat(Ev::kAnswer, 5)),
                  {kStart1},
                  TileState::kInDoubt},
        ProbeCase{"InDoubtTakenOutLeavesTheIdentityInDoubt",
                  Then(kOneInDoubt, Repeat(Ev::kSilent, 3)),
                  {kStart1, kAside1},
                  TileState::kEmpty},
        ProbeCase{"ARetryThatPasses",
                  Then(kOneInDoubt, {{Ev::kRetry}, {Ev::kStarted}, {Ev::kPass}}),
                  {kStart1, kRetry1},
                  TileState::kPass},
        ProbeCase{"AFailedRetryGoesToTheRejectTray",
                  Then(kOneInDoubt, {{Ev::kRetry}, {Ev::kStarted}, {Ev::kInDoubt}}),
                  {kStart1, kRetry1, kAside1},
                  TileState::kFail},
        ProbeCase{"ARetryThatCannotStartIsInDoubtStill",
                  Then(kOneInDoubt, {{Ev::kRetry}, {Ev::kNotStarted}}),
                  {kStart1, kRetry1},
                  TileState::kInDoubt},
        ProbeCase{"PutAsideHoldsTheModuleAndStartsNothingMore",
                  Then(kOneInDoubt, Then({{Ev::kPutAside}}, Repeat(Ev::kAnswer, 4))),
                  {kStart1, kAside1},
                  TileState::kFail},
        ProbeCase{"RetryAndPutAsideOnlyInDoubt",
                  Then(kOnePass, {{Ev::kRetry}, {Ev::kPutAside}}),
                  {kStart1},
                  TileState::kPass},
        ProbeCase{"ThePoolEmptyStartsNothing",
                  Then({{Ev::kEmpty}}, Repeat(Ev::kAnswer, 4)),
                  {},
                  TileState::kEmpty},
        ProbeCase{"ThePoolAwayStartsNothingAndItsReturnStartsTheSeatedModule",
                  Then(Then({{Ev::kAway}}, Repeat(Ev::kAnswer, 4)), {{Ev::kAvailable}}),
                  {kStart1},
                  TileState::kEmpty},
        ProbeCase{"ThePoolBackDoesNotStartAModuleThatWasGiven",
                  Then(kOnePass, {{Ev::kAnswer}, {Ev::kAnswer}, {Ev::kAway}, {Ev::kAvailable}}),
                  {kStart1},
                  TileState::kPass},
        ProbeCase{"NoIdentityThenTheNextAnswerOrdersAgain",
                  {{Ev::kAnswer}, {Ev::kAnswer}, {Ev::kNotStarted}, {Ev::kAnswer}},
                  {kStart1, kStart1},
                  TileState::kEmpty},
        ProbeCase{"APausedSlotStartsNothing",
                  Then({{Ev::kPause}}, Repeat(Ev::kAnswer, 4)),
                  {},
                  TileState::kPaused},
        ProbeCase{"APauseEndedStartsTheSeatedModuleAtItsNextAnswer",
                  Then(Then({{Ev::kPause}}, Repeat(Ev::kAnswer, 3)), {{Ev::kPause}, {Ev::kAnswer}}),
                  {kStart1},
                  TileState::kEmpty},
        ProbeCase{"APauseEndedGivesBackTheHeldPass",
                  Then(kOnePass, {{Ev::kPause},
                                  {Ev::kAnswer},
                                  {Ev::kAnswer},
                                  {Ev::kPause},
                                  {Ev::kAnswer},
                                  {Ev::kAnswer}}),
                  {kStart1},
                  TileState::kPass},
        ProbeCase{"InDoubtCannotBePaused",
                  Then(kOneInDoubt, {{Ev::kPause}}),
                  {kStart1},
                  TileState::kInDoubt},
        ProbeCase{
            "ALostAdapterShowsLost", Then(kOnePass, {{Ev::kGone}}), {kStart1}, TileState::kLost},
        ProbeCase{"BackFromLostTheSeatedModuleIsNotGivenASecondIdentity",
                  Then(kOnePass, Then({{Ev::kGone}, {Ev::kBack}}, Repeat(Ev::kAnswer, 4))),
                  {kStart1},
                  TileState::kPass},
        ProbeCase{"TheOtherSlotIsItsOwn",
                  {{Ev::kAnswer, 1},
                   {Ev::kAnswer, 2},
                   {Ev::kAnswer, 2},
                   {Ev::kSilent, 1},
                   {Ev::kAnswer, 1}},
                  {kStart2},
                  TileState::kEmpty}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the name ProbedSlot with the parameterized suite, because the latter's
// cases are registered under the prefix "Sequences/".
TEST(ProbedSlot, IsProbedOnlyWhileNoUnitIsOrderedOrRunningAndItsAdapterIsThere) {
  StationModel model({{1}, true});
  EXPECT_TRUE(model.WantsProbe(1));
  // The second answer orders the unit, and from then on the slot counts as busy and is not probed,
  // even though the engine has not yet reported a start. This keeps a probe from running into the
  // unit's own lines.
  Feed(model, {{Ev::kAnswer}, {Ev::kAnswer}});
  EXPECT_FALSE(model.WantsProbe(1));
  EXPECT_EQ(model.Busy(), 1);
  Feed(model, {{Ev::kStarted}});
  EXPECT_FALSE(model.WantsProbe(1));
  EXPECT_EQ(model.TileOf(1).step, 3);
  EXPECT_EQ(model.TileOf(1).steps, 6);
  // A passed slot is probed again although it will claim nothing: the misses that show the module
  // was taken out can come from nowhere else.
  Feed(model, {{Ev::kPass}});
  EXPECT_TRUE(model.WantsProbe(1));
  EXPECT_EQ(model.Busy(), 0);
  Feed(model, {{Ev::kGone}});
  EXPECT_FALSE(model.WantsProbe(1));
}

TEST(ProbedSlot, ThePassShowsTheIdentityGivenUntilTheModuleIsTakenOut) {
  StationModel model({{1}, true});
  Feed(model, kOnePass);
  EXPECT_EQ(model.TileOf(1).values.name, "BLE-1");
  // Three misses are needed; after two the slot would still show the pass and its name.
  Feed(model, Repeat(Ev::kSilent, 3));
  EXPECT_EQ(model.TileOf(1).values.name, std::nullopt);
}

TEST(ProbedSlot, InDoubtShowsItsCause) {
  StationModel model({{1}, true});
  Feed(model, kOneInDoubt);
  EXPECT_EQ(model.TileOf(1).cause, "no reply to AT+NAME");
}

// An adapter lost with its module in doubt (the loss itself ends a unit with lines sent so):
// the LOST tile still says the module may hold the identity, and nothing retries it until the
// adapter is back; a module that passed before the loss is not in doubt.
TEST(ProbedSlot, ALostAdapterStillSaysItsModuleIsInDoubtAndOffersNoRetry) {
  StationModel model({{1, 2}, true});
  Feed(model, Then(kOneInDoubt, {{Ev::kGone}}));
  Feed(model,
       {{Ev::kAnswer, 2}, {Ev::kAnswer, 2}, {Ev::kStarted, 2}, {Ev::kPass, 2}, {Ev::kGone, 2}});
  // What is read through this reference is checked before the adapter comes back; after that the
  // tile is fetched anew.
  const Tile& lost = model.TileOf(1);
  EXPECT_EQ(lost.state, TileState::kLost);
  EXPECT_TRUE(lost.heldInDoubt);
  EXPECT_EQ(lost.cause, "no reply to AT+NAME");
  EXPECT_EQ(AdviceOf(lost), "the module on it is in doubt: put it aside");
  // Both presses are dropped while the adapter is gone, not kept for later: once it is back, a new
  // retry press yields a single kRetry1.
  EXPECT_EQ(Feed(model, {{Ev::kRetry}, {Ev::kPutAside}}), std::vector<SlotOrder>{});
  EXPECT_FALSE(model.TileOf(2).heldInDoubt);
  EXPECT_EQ(AdviceOf(model.TileOf(2)), "plug the adapter in again");

  Feed(model, {{Ev::kBack}});
  // The loss hides the doubt without settling it. Now that the state itself says kInDoubt,
  // heldInDoubt is false again; it is set while kLost covers that state.
  EXPECT_EQ(model.TileOf(1).state, TileState::kInDoubt);
  EXPECT_FALSE(model.TileOf(1).heldInDoubt);
  EXPECT_EQ(Feed(model, {{Ev::kRetry}}), std::vector<SlotOrder>{kRetry1});
}

// Both tiles are checked because kPressAll acts on the two slots together, and a case must show
// what it did to each.
struct PressCase {
  const char* name;
  std::vector<E> events;
  std::vector<SlotOrder> orders;
  TileState state1;
  TileState state2;
};

class SlotWithoutProbe : public ::testing::TestWithParam<PressCase> {};

TEST_P(SlotWithoutProbe, StartsOnlyWhenTheOperatorSays) {
  const PressCase& c = GetParam();
  // The second field turns probing off, so the model never asks for a probe and a start comes from
  // a press.
  StationModel model({{1, 2}, false});
  EXPECT_FALSE(model.WantsProbe(1));
  EXPECT_EQ(Feed(model, c.events), c.orders);
  EXPECT_EQ(model.TileOf(1).state, c.state1);
  EXPECT_EQ(model.TileOf(2).state, c.state2);
}

// With no probe to show a module being taken out, a press on a passed slot stands for the next
// module: it orders kStart1 again and the tile goes back to kEmpty until the start is reported.
// Pressing slot 1 and then all gives kStart1, kStart2, not a second kStart1, since slot 1 is
// already on order. With slot 1 in doubt and slot 2 paused, pressing all adds nothing, and the
// list holds just the first press.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SlotWithoutProbe,
    ::testing::Values(
        PressCase{"NothingStartsByItself", {}, {}, TileState::kEmpty, TileState::kEmpty},
        PressCase{"ThePressStartsItsSlot",
                  {{Ev::kPress, 2}},
                  {kStart2},
                  TileState::kEmpty,
                  TileState::kEmpty},
        PressCase{"SpaceStartsEverySlotThatMayStart",
                  {{Ev::kPressAll}},
                  {kStart1, kStart2},
                  TileState::kEmpty,
                  TileState::kEmpty},
        PressCase{"AStartedSlotIsNotStartedTwice",
                  {{Ev::kPress, 1}, {Ev::kPressAll}},
                  {kStart1, kStart2},
                  TileState::kEmpty,
                  TileState::kEmpty},
        PressCase{"APressAfterAPassIsTheNextModule",
                  {{Ev::kPress}, {Ev::kStarted}, {Ev::kPass}, {Ev::kPress}},
                  {kStart1, kStart1},
                  TileState::kEmpty,
                  TileState::kEmpty},
        PressCase{"SpaceLeavesASlotInDoubtAndAPausedOne",
                  {{Ev::kPress}, {Ev::kStarted}, {Ev::kInDoubt}, {Ev::kPause, 2}, {Ev::kPressAll}},
                  {kStart1},
                  TileState::kInDoubt,
                  TileState::kPaused},
        PressCase{"ThePoolEmptyStartsNothing",
                  {{Ev::kEmpty}, {Ev::kPressAll}},
                  {},
                  TileState::kEmpty,
                  TileState::kEmpty}),
    [](const auto& info) { return std::string(info.param.name); });

// Four modules: the first passes at once, the second passes on its retry, the third fails unsent
// and the fourth ends in doubt. That makes 2 passed, 1 failed and 2 in doubt, as the second module
// still counts there after its retry passed. One first-time pass among four modules gives a yield
// of 1/4.
TEST(ShiftFigures, CountAModuleThatPassedOnRetryAsAFirstPassFailure) {
  StationModel model({{1, 2}, true});
  Feed(model, Then(kOnePass, Repeat(Ev::kSilent, 3)));                          // module 1: pass
  Feed(model, Then(kOneInDoubt, {{Ev::kRetry}, {Ev::kStarted}, {Ev::kPass}}));  // 2: retry passes
  // Without these misses the passed module would still be seated, and the answers for slot 1
  // further down would not begin a fourth module.
  Feed(model, Repeat(Ev::kSilent, 3));
  Feed(model, {{Ev::kAnswer, 2}, {Ev::kAnswer, 2}, {Ev::kStarted, 2}, {Ev::kUnsent, 2}});  // 3
  Feed(model, {{Ev::kAnswer}, {Ev::kAnswer}, {Ev::kStarted}, {Ev::kInDoubt}});  // 4: in doubt
  const ShiftFigures& figures = model.figures();
  EXPECT_EQ(figures.passed(), 2);
  EXPECT_EQ(figures.failed(), 1);
  EXPECT_EQ(figures.inDoubt(), 2);
  ASSERT_TRUE(figures.FirstPassYield().has_value());
  EXPECT_DOUBLE_EQ(*figures.FirstPassYield(), 1.0 / 4.0);
  // The two units without a reply, including the one whose retry passed, share one cause; the
  // unsent one ended with kFailed and falls under "other". The comparison also fixes the order of
  // the list.
  const std::vector<std::pair<std::string, int>> causes = {{"no reply", 2}, {"other", 1}};
  EXPECT_EQ(figures.FailuresByCause(), causes);
}

// No value keeps "nothing counted yet" apart from a real yield of zero.
TEST(ShiftFigures, YieldIsUnknownBeforeTheFirstModule) {
  EXPECT_FALSE(ShiftFigures().FirstPassYield().has_value());
}

// The passes in the window are multiplied by 6 even when the shift is younger than ten minutes:
// three passes by minute 9 give 18.
TEST(ShiftFigures, TheRateIsThePassesOfTheLastTenMinutesPerHour) {
  ShiftFigures figures;
  const auto minute = [](int m) { return kShiftStart + std::chrono::minutes(m); };
  const auto pass = [&](int m) {
    figures.Count(ShiftFigures::Ending::kPass, ExitCode::kDone, true, minute(m));
  };
  for (const int m : {0, 5, 9}) pass(m);
  EXPECT_DOUBLE_EQ(figures.UnitsPerHour(minute(9)), 18.0);
  for (const int m : {12, 13, 14}) pass(m);
  figures.Count(ShiftFigures::Ending::kFail, ExitCode::kNoReply, true, minute(14));  // no pass
  // A pass exactly ten minutes old no longer counts. At 14 the passes at 5, 9, 12, 13 and 14 give
  // 5 x 6 = 30, and the fail at 14 adds nothing. At 20 three are left, giving 18; at 23 the one at
  // 13 has just dropped out, leaving 6; at 24 the last is gone.
  const struct {
    int now;
    double perHour;
  } cases[] = {{14, 30.0}, {20, 18.0}, {23, 6.0}, {24, 0.0}, {90, 0.0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(figures.UnitsPerHour(minute(c.now)), c.perHour) << "at minute " << c.now;
  }
}

TEST(Tile, EveryStateHasAWordASymbolAndAColourOfItsOwn) {
  // A new state has to be added to this list by hand, or it goes unchecked.
  const TileState states[] = {TileState::kEmpty, TileState::kWorking, TileState::kPass,
                              TileState::kFail,  TileState::kInDoubt, TileState::kPaused,
                              TileState::kLost};
  for (const TileState a : states) {
    EXPECT_FALSE(WordOf(a).empty());
    EXPECT_FALSE(SymbolOf(a).empty());
    for (const TileState b : states) {
      if (a == b) continue;
      EXPECT_NE(WordOf(a), WordOf(b));
      EXPECT_NE(SymbolOf(a), SymbolOf(b));
      const TileColour ca = ColourOf(a), cb = ColourOf(b);
      // Two colours count as different as soon as one of the three channels differs.
      EXPECT_FALSE(ca.red == cb.red && ca.green == cb.green && ca.blue == cb.blue)
          << WordOf(a) << " and " << WordOf(b);
    }
  }
  // This form of AdviceOf takes the bare state. The form that takes a whole Tile is needed for a
  // lost adapter, where the advice also depends on heldInDoubt.
  EXPECT_EQ(AdviceOf(TileState::kFail), "put it in the reject tray");
  EXPECT_EQ(AdviceOf(TileState::kInDoubt),
            "leave it seated: retry with the same identity, or put it aside");
}

}  // namespace
