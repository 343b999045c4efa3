// DefaultTaskFactory: how the upload manager makes its image-upload tasks:
// each one is the load manager's task for the same four values. The upload
// manager makes its factory with itself as the load manager.
//
// Threads: main thread. Ownership: the factory holds its load manager
// weakly (the manager owns the factory). Failure: without a load manager
// the task is none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "print/orders/GLWImage.h"

class GLWUploadManager;
class GLWProjectImageUploadTask;

class DefaultTaskFactory {
 public:
  std::shared_ptr<GLWProjectImageUploadTask> createTaskForImg(const std::shared_ptr<GLWImage>& image,
                                                              const std::string& surfCatgName, std::int64_t surfNum,
                                                              const std::optional<std::string>& layoutId) const;
  std::shared_ptr<GLWUploadManager> loadManager() const { return loadManager_.lock(); }
  void setLoadManager(std::weak_ptr<GLWUploadManager> manager) { loadManager_ = std::move(manager); }

 private:
  std::weak_ptr<GLWUploadManager> loadManager_;
};
