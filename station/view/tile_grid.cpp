#include "station/view/tile_grid.h"

#include <algorithm>
#include <cmath>

int GridColumns(int asked, std::size_t slots) {
  if (asked > 0) return asked;
  // Ten slots have root 3.16, so 4 columns; no slots still give 1, since CellOf divides by it.
  return std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(slots)))));
}

GridCell CellOf(std::size_t index, int columns) {
  const int at = static_cast<int>(index);
  return {at / columns, at % columns};
}

int SlotRows(std::size_t slots, int columns) {
  // Rounds up: 10 slots in 4 columns need 3 rows.
  return (static_cast<int>(slots) + columns - 1) / columns;
}
