// The photo tabs as far as the side menu uses them until the album screens
// are built: the storyboard "Pixory" with the scene "pixoryTabBar", a tab-bar
// controller whose tab 0 holds a QMPictureNav with the moments screen
// (PXMomentsViewController, titled "时光") and tab 1 one with a plain albums
// screen (titled "相册"). `QMRegisterAlbumScreensInterface` registers it.
//
// The moments screen answers the selecting-mode calls (`isSelectingMode`,
// `enterSelectingModeAndReciveDataReloadEvent` turns it on) and, from its
// creation, counts the "QMMenuDidSelectedPhotoRowNotification" postings it
// hears (`menuPhotoRowSelections`): the album screens start their photo
// permission request and moment sync there.
//
// Threads: main thread only. Ownership: the screen owns its observer.
// Failure: none.
#pragma once

#include "app/Categories/QMObservers.h"
#include "app/ViewController/QMBaseViewController.h"

inline constexpr const char* kPXPixoryStoryboardName = "Pixory";
inline constexpr const char* kPXPixoryTabBarIdentifier = "pixoryTabBar";

void QMRegisterAlbumScreensInterface();

class PXMomentsViewController : public QMBaseViewController, public QMObservers {
 public:
  PXMomentsViewController();
  bool isSelectingMode() const { return selecting_; }
  void enterSelectingModeAndReciveDataReloadEvent() { selecting_ = true; }
  int menuPhotoRowSelections() const { return selections_; }

 private:
  bool selecting_ = false;
  int selections_ = 0;
};
