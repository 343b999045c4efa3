// CollectionViewController: a view controller whose view is its collection
// view (collection_view.h), made with the layout the controller was made with.
//
// `loadView` makes a collection view as large as the screen (flexible in
// width and height) with that layout, and the controller as its data source
// and delegate. The base answers no items;
// subclasses override the data source and delegate calls they need.
// `setEditing` passes the state on to the collection view.
//
// Threads: main thread only. Ownership: as any view controller (the view is
// the collection view, which owns the layout); the collection view holds the
// controller weakly as data source and delegate. Failure: a null layout
// raises platform::Exception (kInvalidArgumentException) when the view loads.
#pragma once

#include <memory>

#include "platform/ui/collection_view.h"
#include "platform/ui/view_controller.h"

namespace platform {

class CollectionViewController : public ViewController,
                                 public CollectionViewDataSource,
                                 public CollectionViewDelegate {
 public:
  explicit CollectionViewController(std::shared_ptr<CollectionViewLayout> layout);

  CollectionView& collectionView();
  CollectionViewLayout& collectionViewLayout() { return collectionView().collectionViewLayout(); }
  void loadView() override;
  void setEditing(bool editing, bool animated) override;

  std::int64_t collectionViewNumberOfItemsInSection(CollectionView& collectionView, std::int64_t section) override {
    return 0;
  }
  std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(CollectionView& collectionView,
                                                                           IndexPath indexPath) override {
    return nullptr;
  }

 private:
  std::shared_ptr<CollectionViewLayout> layout_;  // until the view is made
};

}  // namespace platform
