#include "station_win32/station_fonts_win32.h"

#include "station/view/measures.h"
#include "station_win32/win32_paint.h"

namespace {

// Where a tile's text does not fit in its sizes, it is shown smaller rather than cut: at these
// percentages of the sizes, the first that fits.
constexpr int kTileFontScales[] = {100, 80, 65, 50};

}  // namespace

StationFonts::StationFonts() {
  for (const int percent : kTileFontScales) {
    tile.push_back({NewFont(kWordPixels * percent / 100, true),
                    NewFont(kDetailsPixels * percent / 100, true),
                    NewFont(kAdvicePixels * percent / 100, false)});
  }
  button = NewFont(kButtonPixels, true);
  title = NewFont(kTitlePixels, true);
  source = NewFont(kSourcePixels, false);
  figure = NewFont(kFigurePixels, true);
  causes = NewFont(kCausesPixels, false);
  banner = NewFont(kBannerPixels, true);
  otherName = NewFont(kOtherNamePixels, true);
  otherNote = NewFont(kOtherNotePixels, false);
}

StationFonts::~StationFonts() {
  for (const TileFonts& fonts : tile) {
    for (HFONT font : {fonts.word, fonts.details, fonts.advice}) DeleteObject(font);
  }
  for (HFONT font : {button, title, source, figure, causes, banner, otherName, otherNote}) {
    DeleteObject(font);
  }
}
