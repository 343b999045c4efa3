/*
 * Keeps the modal items on screen in a static vector, back to front, so the last one pushed is in
 * front. Each entry point asserts the main thread. add ignores null and items already present.
 * reset empties the vector before telling each former item through modalWasReset.
 */
#include "platform/ui/modal_registry.h"

#include <algorithm>

#include "platform/core/check.h"

namespace platform {

namespace {

// A function-local static, built on first use.
std::vector<std::shared_ptr<ModalItem>>& shown() {
  static std::vector<std::shared_ptr<ModalItem>> items;
  return items;
}

}  // namespace

bool ModalItem::isInModalRegistry() const { return ModalRegistry::contains(this); }

void ModalRegistry::add(std::shared_ptr<ModalItem> item) {
  assertOnMain();
  if (!item || contains(item.get())) return;
  shown().push_back(std::move(item));
}

void ModalRegistry::remove(const ModalItem* item) {
  assertOnMain();
  std::erase_if(shown(), [item](const auto& i) { return i.get() == item; });
}

bool ModalRegistry::contains(const ModalItem* item) {
  assertOnMain();
  return std::ranges::any_of(shown(), [item](const auto& i) { return i.get() == item; });
}

std::vector<std::shared_ptr<ModalItem>> ModalRegistry::items() {
  assertOnMain();
  return shown();
}

std::shared_ptr<ModalItem> ModalRegistry::front() {
  assertOnMain();
  return shown().empty() ? nullptr : shown().back();
}

void ModalRegistry::reset() {
  assertOnMain();
  // Items may remove others as they go; take them out first.
  auto gone = std::move(shown());
  // A moved-from vector is not guaranteed empty, so the clear makes the registry empty before any
  // item is told.
  shown().clear();
  for (const auto& item : gone) item->modalWasReset();
}

}  // namespace platform
