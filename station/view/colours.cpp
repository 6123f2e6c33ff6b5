/*
 * Chooses black or white text by comparing the contrast each gives, computed from linearised,
 * weighted colour channels.
 */
#include "station/view/colours.h"

#include <algorithm>
#include <cmath>

double Luminance(TileColour colour) {
  const auto linear = [](std::uint8_t channel) {
    const double value = channel / 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

double Contrast(TileColour a, TileColour b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  // Lighter over darker, so argument order is irrelevant and the ratio never falls below 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TileColour TextColourOn(TileColour background) {
  // A tie goes to black.
  return Contrast(kBlack, background) >= Contrast(kWhite, background) ? kBlack : kWhite;
}
