/*
 * Turns the engine's view into the finished texts and banners of the heading. PresentHeading fills
 * one HeadingLook from a StationView, leaving the wording of yield, causes and closing to the text
 * functions. Those depend on their arguments alone, so a window can also call them singly.
 */
#include "station/view/heading_look.h"

#include <charconv>
#include <cmath>

#include "station/view/colours.h"

namespace {

constexpr std::string_view kDash = "\xE2\x80\x94";       // —
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";   // …
constexpr std::string_view kSeparator = "  \xC2\xB7  ";  // ·, a space or two either side
constexpr std::string_view kPoolAwayText = "POOL AWAY: no new unit starts; results wait";
constexpr std::string_view kPoolEmptyText = "POOL EMPTY";

// Derives the text colour from the background, so changing a banner's colour keeps its text
// readable.
BannerLook Banner(bool shown, std::string text, TileColour background) {
  return {shown, std::move(text), background, TextColourOn(background)};
}

}  // namespace

std::string WindowTitle(std::string_view fileName) {
  return std::string(kProgramName) + " " + std::string(kDash) + " " + std::string(fileName);
}

std::string YieldText(const std::optional<double>& yield) {
  if (!yield) return std::string(kDash);
  // In the C locale's digits whatever the process's locale, one decimal as printf rounds it.
  char digits[32];
  // The fraction becomes a percentage first: 0.9567 gives 95.67 and reads "95.7 %".
  const auto made =
      std::to_chars(digits, digits + sizeof digits, *yield * 100, std::chars_format::fixed, 1);
  return std::string(digits, made.ptr) + " %";
}

std::string CausesText(const std::vector<std::pair<std::string, int>>& causes) {
  if (causes.empty()) return "Failures: none";
  std::string text = "Failures: ";
  // Takes the causes in the order given, without sorting, so the caller must put the most frequent
  // first.
  for (std::size_t i = 0; i < causes.size() && i < kCausesShown; ++i) {
    if (i > 0) text += kSeparator;
    text += causes[i].first + ' ' + std::to_string(causes[i].second);
  }
  // With five causes, three are named and the ellipsis stands for the other two; with exactly
  // three there is no ellipsis.
  if (causes.size() > kCausesShown) {
    text += kSeparator;
    text += kEllipsis;
  }
  return text;
}

std::string ClosingText(int busy) {
  if (busy == 0) return "CLOSING: finishing" + std::string(kEllipsis);
  if (busy == 1) return "CLOSING once 1 unit on the wire has finished";
  return "CLOSING once " + std::to_string(busy) + " units on the wire have finished";
}

std::string CloseQuestion(int busy) {
  // A negative count is treated as none, so no question is asked.
  if (busy <= 0) return {};
  if (busy == 1) return "1 unit is on the wire. Close once it has finished?";
  return std::to_string(busy) + " units are on the wire. Close once they have finished?";
}

HeadingLook PresentHeading(const StationView& view, bool closing) {
  HeadingLook look;
  look.identitiesLeft =
      "Identities left  " +
      (view.identitiesLeft ? std::to_string(*view.identitiesLeft) : std::string(kDash));
  look.passed = "Pass  " + std::to_string(view.passed);
  look.failed = "Fail  " + std::to_string(view.failed);
  look.inDoubt = "In doubt  " + std::to_string(view.inDoubt);
  look.yield = "First-pass yield  " + YieldText(view.firstPassYield);
  // Rounds to the nearest whole number, halves away from zero: 59.5 reads "60 units/h".
  look.rate = std::to_string(std::lround(view.unitsPerHour)) + " units/h";
  look.causes = CausesText(view.failuresByCause);
  // This banner and the next test one value, so at most one of them shows.
  look.poolAway =
      Banner(view.source == SourceStanding::kAway, std::string(kPoolAwayText), kPoolAwayColour);
  look.poolEmpty =
      Banner(view.source == SourceStanding::kEmpty, std::string(kPoolEmptyText), kPoolEmptyColour);
  look.alert = Banner(!view.alert.empty(), view.alert, kAlertColour);
  look.closing = Banner(closing, closing ? ClosingText(view.busy) : std::string(), kClosingColour);
  return look;
}
