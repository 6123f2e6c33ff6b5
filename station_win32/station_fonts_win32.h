#pragma once

#include <windows.h>

#include <vector>

// The station window's fonts, at the presentation layer's sizes, made once for all its windows
// and deleted with it.
struct StationFonts {
  // A tile's fonts: the largest whose text fits the tile is used.
  struct TileFonts {
    HFONT word = nullptr;
    HFONT details = nullptr;
    HFONT advice = nullptr;
  };

  StationFonts();
  ~StationFonts();
  StationFonts(const StationFonts&) = delete;
  StationFonts& operator=(const StationFonts&) = delete;

  std::vector<TileFonts> tile;  // largest first
  HFONT button = nullptr;
  HFONT title = nullptr;
  HFONT source = nullptr;
  HFONT figure = nullptr;
  HFONT causes = nullptr;
  HFONT banner = nullptr;
  HFONT otherName = nullptr;
  HFONT otherNote = nullptr;
};
