// DefaultTaskFactory: how the upload manager makes its image-upload tasks:
// each one is the load manager's task for the same four values. The upload
// manager makes its factory with itself as the load manager.
//
// Threads: main thread. Ownership: the factory holds its load manager
// weakly (the manager owns the factory). Failure: without a load manager
// the task is empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "print/orders/GLWUploadTask.h"

class GLWUploadManager;

class DefaultTaskFactory {
 public:
  GLWUploadTask createTaskForImg(const std::string& image, const std::string& surfCatgName, std::int64_t surfNum,
                                 const std::string& layoutId) const;
  std::shared_ptr<GLWUploadManager> loadManager() const { return loadManager_.lock(); }
  void setLoadManager(std::weak_ptr<GLWUploadManager> manager) { loadManager_ = std::move(manager); }

 private:
  std::weak_ptr<GLWUploadManager> loadManager_;
};
