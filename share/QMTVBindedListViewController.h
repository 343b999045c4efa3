// QMTVBindedListViewController: the list of the bound TV boxes, as far as
// the settings screen and the share road open it until sharing builds the
// list: a plain base screen titled "绑定的电视", made with plain construction
// (the settings screen: no album) or with `initWithAlbum` (an album being
// shared, which the screen keeps to show on a box).
//
// Threads: main thread only. Ownership: the screen holds its album strongly.
// Failure: none.
#pragma once

#include <memory>

#include "app/ViewController/QMBaseViewController.h"

class QMAlbum;

class QMTVBindedListViewController : public QMBaseViewController {
 public:
  QMTVBindedListViewController() { setTitle("绑定的电视"); }

  static std::shared_ptr<QMTVBindedListViewController> initWithAlbum(std::shared_ptr<QMAlbum> album) {
    auto list = std::make_shared<QMTVBindedListViewController>();
    list->album_ = std::move(album);
    return list;
  }
  const std::shared_ptr<QMAlbum>& album() const { return album_; }

 private:
  std::shared_ptr<QMAlbum> album_;
};
