#pragma once

#include <cstddef>

// Where the tiles stand: the slots' tiles row by row in the station file's order, in the columns
// the station file asks for or as square a grid as the number of slots allows, and the muted
// tiles of the other adapters in the cells after the slots'. The columns are the slots' alone, so
// that an adapter plugged in or pulled out never moves a slot's tile to another cell.

// `asked`: the station file's columns; 0 for as square a grid as possible.
int GridColumns(int asked, std::size_t slots);

struct GridCell {
  int row = 0;
  int column = 0;

  bool operator==(const GridCell&) const = default;
};
// The cell of the tile at `index`, slots first, then the other adapters.
GridCell CellOf(std::size_t index, int columns);
// The rows the slots fill; the rows after them hold muted tiles alone.
int SlotRows(std::size_t slots, int columns);
