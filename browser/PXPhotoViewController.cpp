#include "browser/PXPhotoViewController.h"

#include "app/Categories/QMViewControllerExtensions.h"

std::shared_ptr<PXPhotoViewController> PXPhotoViewController::controllerWithFileIndex(
    std::size_t index, std::vector<std::shared_ptr<QMFile>> files) {
  auto viewer = std::make_shared<PXPhotoViewController>();
  viewer->fileIndex_ = index;
  viewer->files_ = std::move(files);
  if (index < viewer->files_.size() && viewer->files_[index]) viewer->setTitle(viewer->files_[index]->fileName);
  return viewer;
}

void PXPhotoViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  addBackButton(*this);
}
