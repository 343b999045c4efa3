#include "print/Utilities/DefaultTaskFactory.h"

#include "print/orders/GLWProject.h"

GLWUploadTask DefaultTaskFactory::createTaskForImg(const std::string& image, const std::string& surfCatgName,
                                                   std::int64_t surfNum, const std::string& layoutId) const {
  if (auto manager = loadManager_.lock()) return manager->createTaskForImg(image, surfCatgName, surfNum, layoutId);
  return {};
}
