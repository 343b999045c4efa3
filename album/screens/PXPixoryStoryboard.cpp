/*
 * Keeps a locked, process-lifetime copy of the Pixory storyboard definition while registering it,
 * so later callers can read it back. Before any registration, the read returns a
 * default-constructed definition.
 */
#include "album/screens/PXPixoryStoryboard.h"

#include "album/screens/PXMomentsViewController.h"
#include "platform/core/guarded.h"

namespace {

platform::Guarded<platform::Storyboard::Definition>& kept() {
  static auto* definition = new platform::Guarded<platform::Storyboard::Definition>();  // lives for the process
  return *definition;
}

}  // namespace

void PXRegisterPixoryStoryboard(platform::Storyboard::Definition definition) {
  *kept().lock() = definition;
  platform::Storyboard::registerStoryboard(kPXPixoryStoryboardName, std::move(definition));
}

platform::Storyboard::Definition PXPixoryStoryboardDefinition() { return *kept().lock(); }
