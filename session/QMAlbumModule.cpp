/*
 * Keeps the installed album module in one guarded process-wide slot; `shared` reads it and
 * `install` replaces it.
 */
#include "session/QMAlbumModule.h"

#include "platform/core/guarded.h"

namespace {

platform::Guarded<std::shared_ptr<QMAlbumModule>>& slot() {
  static platform::Guarded<std::shared_ptr<QMAlbumModule>> installed;
  return installed;
}

}  // namespace

std::shared_ptr<QMAlbumModule> QMAlbumModule::shared() { return slot().get(); }

void QMAlbumModule::install(std::shared_ptr<QMAlbumModule> module) { slot().set(std::move(module)); }
