// PXPhotoViewController: the full-screen photo viewer as far as the folder
// browser opens it until the viewer is built: a base screen, titled with the
// name of the photo it was opened at, that records what it was opened with
// (`fileIndex`, `files`) and its `controllerDelegate`, with the back button.
//
// Threads: main thread only. Ownership: the screen holds its entries; the
// delegate is held weakly. Failure: an index outside the entries opens the
// screen titled with nothing.
//
// `controllerWithPhoto(photo, allPhotos)` opens the viewer on a display photo
// among a list of them: `fileIndex` is the photo's place in the list (the
// list's size when it is not there), `files` stays empty.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "app/ViewController/QMBaseViewController.h"
#include "transfer/Services/QMFileService/QMFile.h"

class PXPhoto;

class PXPhotoViewController;

class PXPhotoViewControllerDelegate {
 public:
  virtual ~PXPhotoViewControllerDelegate() = default;
  // A photo of the viewer was deleted (the browser's reaction comes with its
  // batch actions).
  virtual void photoViewControllerPhotoDeleted(PXPhotoViewController& controller, const std::shared_ptr<QMFile>& file) {}
};

class PXPhotoViewController : public QMBaseViewController {
 public:
  static std::shared_ptr<PXPhotoViewController> controllerWithFileIndex(std::size_t index,
                                                                         std::vector<std::shared_ptr<QMFile>> files);
  static std::shared_ptr<PXPhotoViewController> controllerWithPhoto(const std::shared_ptr<PXPhoto>& photo,
                                                                     const std::vector<std::shared_ptr<PXPhoto>>& allPhotos);

  std::size_t fileIndex() const { return fileIndex_; }
  const std::vector<std::shared_ptr<QMFile>>& files() const { return files_; }
  std::shared_ptr<PXPhotoViewControllerDelegate> controllerDelegate() const { return delegate_.lock(); }
  void setControllerDelegate(std::weak_ptr<PXPhotoViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  void viewDidLoad() override;

 private:
  std::size_t fileIndex_ = 0;
  std::vector<std::shared_ptr<QMFile>> files_;
  std::weak_ptr<PXPhotoViewControllerDelegate> delegate_;
};
