// PXPictureListViewController: the album content grid, as far as the share
// road reaches it until the grid is built: a plain base screen titled by its
// album (when given) that records the calls of `doCancelEdit` (whether each
// was animated), so that the share preview's hand-back can be seen, and
// whether it was told to show its bind-TV tip (`setShouldShowBindTVTip`).
//
// Threads: main thread only. Ownership: the screen holds its album strongly.
// Failure: none.
#pragma once

#include <memory>
#include <vector>

#include "app/ViewController/QMBaseViewController.h"

class QMAlbum;

class PXPictureListViewController : public QMBaseViewController {
 public:
  explicit PXPictureListViewController(std::shared_ptr<QMAlbum> album = nullptr);

  const std::shared_ptr<QMAlbum>& album() const { return album_; }
  // Leaves the selection mode; recorded.
  void doCancelEdit(bool animated) { cancelEditCalls_.push_back(animated); }
  const std::vector<bool>& cancelEditCalls() const { return cancelEditCalls_; }
  // Whether the grid shows the tip about its newly bound TV box; recorded.
  void setShouldShowBindTVTip(bool show) { shouldShowBindTVTip_ = show; }
  bool shouldShowBindTVTip() const { return shouldShowBindTVTip_; }

 private:
  std::shared_ptr<QMAlbum> album_;
  std::vector<bool> cancelEditCalls_;
  bool shouldShowBindTVTip_ = false;
};
