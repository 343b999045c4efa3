/*
 * Passes each image-upload task request to the weakly held upload manager, which makes the task;
 * once that manager is gone there is no task.
 */
#include "print/Utilities/DefaultTaskFactory.h"

#include "print/orders/GLWUploadManager.h"

std::shared_ptr<GLWProjectImageUploadTask> DefaultTaskFactory::createTaskForImg(
    const std::shared_ptr<GLWImage>& image, const std::string& surfCatgName, std::int64_t surfNum,
    const std::optional<std::string>& layoutId) const {
  if (auto manager = loadManager_.lock()) return manager->createTaskForImg(image, surfCatgName, surfNum, layoutId);
  return nullptr;
}
