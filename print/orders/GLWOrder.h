// GLWOrder: a placed order of the print service as the kit's core reads it:
// its id, its total and its JSON form (`toJSON`, which holds "orderId" and
// "total" and whatever else the order carries in `fields`; `orderFromJSON`
// reads it back: "orderId" must be a text, "total" a number when present,
// else nothing and error 21). The catalogue and orders part of the kit gives
// it its whole model.
//
// Threads: a plain value, main thread. Failure: none.
#pragma once

#include <string>

#include <memory>

#include "platform/core/error.h"
#include "platform/core/value.h"

struct GLWOrder {
  std::string orderId;
  double total = 0;
  // Further fields of the order's JSON form.
  platform::Dict fields;

  static std::shared_ptr<GLWOrder> orderFromJSON(const platform::Value& json, platform::OptionalError* error);

  platform::Dict toJSON() const {
    platform::Dict json = fields;
    json["orderId"] = platform::Value(orderId);
    json["total"] = platform::Value(total);
    return json;
  }
};
