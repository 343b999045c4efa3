// IndexPath: the position of a row (or item) in a sectioned list, as the
// platform's table and collection views name their rows.
//
// Index paths order by section, then by row. `item` is the collection views'
// name for the row.
//
// Threads: a plain value. Failure: none.
#pragma once

#include <compare>
#include <cstdint>

namespace platform {

struct IndexPath {
  std::int64_t section = 0;
  std::int64_t row = 0;

  static IndexPath forRow(std::int64_t row, std::int64_t section) { return {section, row}; }
  static IndexPath forItem(std::int64_t item, std::int64_t section) { return {section, item}; }
  std::int64_t item() const { return row; }

  friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

}  // namespace platform
