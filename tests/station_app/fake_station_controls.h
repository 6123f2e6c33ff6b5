#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "station/line/station_run.h"

// StationControls with a view the test scripts and a record of every press, in order
// ("start 2", "start all", "pause 1", "retry 3", "aside 3"). It counts the views read, from
// any thread.
class FakeStationControls : public StationControls {
 public:
  StationView View() const override {
    views_.fetch_add(1);
    std::lock_guard lock(mutex_);
    return view_;
  }
  void PressStart(int slot) override { Record("start " + std::to_string(slot)); }
  void PressStartAll() override { Record("start all"); }
  void TogglePause(int slot) override { Record("pause " + std::to_string(slot)); }
  void RetrySame(int slot) override { Record("retry " + std::to_string(slot)); }
  void PutAside(int slot) override { Record("aside " + std::to_string(slot)); }

  void Script(StationView view) {
    std::lock_guard lock(mutex_);
    view_ = std::move(view);
  }
  std::vector<std::string> Presses() const {
    std::lock_guard lock(mutex_);
    return presses_;
  }
  void ClearPresses() {
    std::lock_guard lock(mutex_);
    presses_.clear();
  }
  int views() const { return views_.load(); }

 private:
  void Record(std::string press) {
    std::lock_guard lock(mutex_);
    presses_.push_back(std::move(press));
  }

  mutable std::mutex mutex_;
  StationView view_;
  std::vector<std::string> presses_;
  mutable std::atomic<int> views_{0};
};

// A view of `states.size()` slots numbered from 1, in these states, with every press allowed.
inline StationView ViewOf(const std::vector<TileState>& states) {
  StationView view;
  int slot = 0;
  for (const TileState state : states) {
    Tile tile;
    tile.slot = ++slot;
    tile.state = state;
    view.tiles.push_back(tile);
    view.presses.push_back({true, true});
  }
  return view;
}
