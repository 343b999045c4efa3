/*
 * Looks up each dotted segment in turn, stopping at the first missing one; a final null counts as
 * missing.
 */
#include "platform/foundation/json_model.h"

namespace platform {

const Value* valueForKeyPath(const Value& root, std::string_view keyPath) {
  const Value* v = &root;
  for (;;) {
    const std::size_t dot = keyPath.find('.');
    v = v->find(keyPath.substr(0, dot));
    if (!v || dot == std::string_view::npos) break;
    keyPath.remove_prefix(dot + 1);
  }
  return v && !v->isNull() ? v : nullptr;
}

}  // namespace platform
