#include "album/screens/PXPictureListViewController.h"

#include "album/model/Models/QMAlbum.h"

PXPictureListViewController::PXPictureListViewController(std::shared_ptr<QMAlbum> album) : album_(std::move(album)) {
  setTitle(album_ ? album_->name : std::string("相册"));
}
