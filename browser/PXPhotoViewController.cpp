#include "browser/PXPhotoViewController.h"

#include <algorithm>

#include "app/Categories/QMViewControllerExtensions.h"

std::shared_ptr<PXPhotoViewController> PXPhotoViewController::controllerWithFileIndex(
    std::size_t index, std::vector<std::shared_ptr<QMFile>> files) {
  auto viewer = std::make_shared<PXPhotoViewController>();
  viewer->fileIndex_ = index;
  viewer->files_ = std::move(files);
  if (index < viewer->files_.size() && viewer->files_[index]) viewer->setTitle(viewer->files_[index]->fileName);
  return viewer;
}

std::shared_ptr<PXPhotoViewController> PXPhotoViewController::controllerWithPhoto(
    const std::shared_ptr<PXPhoto>& photo, const std::vector<std::shared_ptr<PXPhoto>>& allPhotos) {
  auto viewer = std::make_shared<PXPhotoViewController>();
  viewer->fileIndex_ = static_cast<std::size_t>(std::find(allPhotos.begin(), allPhotos.end(), photo) - allPhotos.begin());
  return viewer;
}

void PXPhotoViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  addBackButton(*this);
}
