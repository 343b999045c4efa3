/*
 * Holds one upload manager in a function-local static, created on the first sharedUploadMgr call
 * and handed to its task factory; removeInstance drops it, so the next call builds a fresh one.
 */
#include "print/orders/GLWProject.h"

namespace {
std::shared_ptr<GLWUploadManager>& instance() {
  static std::shared_ptr<GLWUploadManager> shared;
  return shared;
}
}  // namespace

std::shared_ptr<GLWUploadManager> GLWUploadManager::sharedUploadMgr() {
  if (!instance()) {
    instance() = std::make_shared<GLWUploadManager>();
    instance()->factory_.setLoadManager(instance());
  }
  return instance();
}

void GLWUploadManager::removeInstance() { instance().reset(); }

