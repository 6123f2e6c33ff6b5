#pragma once

#include <chrono>

// The station window's measures, the same in every view: type sizes in pixels for a tile read
// from two metres away, the places in the window and in a tile, and how often it repaints.

// A slot's tile.
inline constexpr int kWordPixels = 46;  // the slot's number and the state's word
inline constexpr int kDetailsPixels = 28;
inline constexpr int kAdvicePixels = 22;
inline constexpr int kButtonPixels = 22;
// The smallest type a tile's text is shrunk to when it does not fit the tile at its own size.
inline constexpr int kLeastPixels = 12;

// The heading.
inline constexpr int kTitlePixels = 30;
inline constexpr int kSourcePixels = 22;
inline constexpr int kFigurePixels = 24;
inline constexpr int kCausesPixels = 20;
inline constexpr int kBannerPixels = 26;

// A muted tile (an adapter that is no slot): smaller than a slot's type, so that the operator's
// eye goes to the slots.
inline constexpr int kOtherNamePixels = 26;
inline constexpr int kOtherNotePixels = 18;

// Places in the window, in pixels.
inline constexpr int kWindowMargin = 12;
inline constexpr int kTileSpacing = 10;    // between tiles, and between a tile's rows of buttons
inline constexpr int kFigureSpacing = 28;  // between the figures of the heading
inline constexpr int kBannerPadding = 8;   // around a banner's text
// Places in a tile.
inline constexpr int kTilePadX = 14;
inline constexpr int kTilePadTop = 10;
inline constexpr int kTilePadBottom = 12;
inline constexpr int kTileBorder = 2;
inline constexpr int kOtherBorder = 1;
inline constexpr int kNumberWidth = 70;  // the slot's number, before the word
// A button: large enough to hit with a gloved finger on a touch screen.
inline constexpr int kButtonHeight = 60;
inline constexpr int kButtonPadding = 24;  // what a button needs beside its caption

// Repaints come at least this far apart: half a frame, so that news waits for its repaint half
// a frame at most and is on the screen within the frame, while a stream of news from many slots
// costs the window no more than this many repaints.
inline constexpr std::chrono::milliseconds kRefreshGap{8};
