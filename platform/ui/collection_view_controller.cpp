/*
 * Builds the controller's view as a collection view sized to the main screen's bounds, using the
 * layout given at construction, with the controller wired in as both data source and delegate.
 * Editing changes go to the base controller first and then to the collection view.
 */
#include "platform/ui/collection_view_controller.h"

#include "platform/ui/screen.h"

namespace platform {

CollectionViewController::CollectionViewController(std::shared_ptr<CollectionViewLayout> layout)
    : layout_(std::move(layout)) {}

void CollectionViewController::loadView() {
  auto collection = std::make_shared<CollectionView>(Screen::main().bounds(), std::move(layout_));
  layout_ = nullptr;
  collection->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  // shared_from_this needs the controller to be owned by a shared_ptr before the view loads.
  auto self = std::dynamic_pointer_cast<CollectionViewController>(shared_from_this());
  collection->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(self));
  collection->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(self));
  setView(std::move(collection));
}

// The unchecked static_cast relies on the view having been made by loadView.
CollectionView& CollectionViewController::collectionView() { return static_cast<CollectionView&>(*view()); }

void CollectionViewController::setEditing(bool editing, bool animated) {
  ViewController::setEditing(editing, animated);
  collectionView().setEditing(editing, animated);
}

}  // namespace platform
