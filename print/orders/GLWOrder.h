// GLWOrder: a placed order of the print service as the kit's core reads it:
// its id, its total and its JSON form (`toJSON`, which holds "orderId" and
// "total" and whatever else the order carries in `fields`). The catalogue and
// orders part of the kit gives it its whole model.
//
// Threads: a plain value, main thread. Failure: none.
#pragma once

#include <string>

#include "platform/core/value.h"

struct GLWOrder {
  std::string orderId;
  double total = 0;
  // Further fields of the order's JSON form.
  platform::Dict fields;

  platform::Dict toJSON() const {
    platform::Dict json = fields;
    json["orderId"] = platform::Value(orderId);
    json["total"] = platform::Value(total);
    return json;
  }
};
