#pragma once

#include "station/line/tile.h"

// The station window's colours beside the tiles' own (ColourOf), and the one choice of a text
// colour on a background.

inline constexpr TileColour kBlack{0x00, 0x00, 0x00};
inline constexpr TileColour kWhite{0xFF, 0xFF, 0xFF};
// The banners: the pool away in the amber of a unit in doubt, the pool empty and an alert in
// the red of a failure, the window closing in the blue of a unit at work.
inline constexpr TileColour kPoolAwayColour{0xF0, 0xA0, 0x00};
inline constexpr TileColour kPoolEmptyColour{0xC6, 0x28, 0x28};
inline constexpr TileColour kAlertColour{0xC6, 0x28, 0x28};
inline constexpr TileColour kClosingColour{0x1E, 0x63, 0xC8};
// A muted tile: pale grey, unlike every slot's state, with dark grey text and border.
inline constexpr TileColour kOtherBackground{0xE6, 0xE6, 0xE6};
inline constexpr TileColour kOtherText{0x5A, 0x5A, 0x5A};

// The relative luminance of a colour (0 to 1), as the contrast of two colours is measured.
double Luminance(TileColour colour);
// The contrast ratio of two colours (1 to 21).
double Contrast(TileColour a, TileColour b);
// The text colour that reads best on `background`: black or white, whichever contrasts more.
TileColour TextColourOn(TileColour background);
