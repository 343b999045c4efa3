// A retail store of the print service as the kit's texts read it: its
// pickup time ("5:00 PM, Tuesday") and its opening hours, one text per entry,
// and a store's address lines.
//
// Threads: plain values. Failure: none.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct GLWRetailStore {
  std::optional<std::string> pickupTime;
  std::vector<std::string> storeHours;
};

struct GLWStoreAddress {
  std::optional<std::string> line1, line2, line3, city, state, zipCode;
};
