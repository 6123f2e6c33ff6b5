#pragma once

#include <map>

#include "station/line/tile.h"

// Which results are new since the view was last shown, for the pass and fail sounds: a tile that
// turned PASS or FAIL since the last call (a tile seen for the first time is not news). One rule
// for every view.
class ResultNews {
 public:
  struct News {
    bool pass = false;
    bool fail = false;
  };
  template <typename Tiles>
  News Since(const Tiles& tiles) {
    News news;
    for (const Tile& tile : tiles) {
      const auto last = lastStates_.find(tile.slot);
      if (last != lastStates_.end() && last->second != tile.state) {
        news.pass = news.pass || tile.state == TileState::kPass;
        news.fail = news.fail || tile.state == TileState::kFail;
      }
      lastStates_[tile.slot] = tile.state;
    }
    return news;
  }

 private:
  std::map<int, TileState> lastStates_;  // by slot, as last shown
};
