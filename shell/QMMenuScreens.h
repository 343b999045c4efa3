// The screens of the side menu's header as far as the menu uses them until
// their own screens are built: the account screen (PXAccountViewController,
// "我的账号") and the settings screen (QMSetViewController, "设置"), each a
// plain base screen with its title.
//
// Threads: main thread only. Ownership: none. Failure: none.
#pragma once

#include "app/ViewController/QMBaseViewController.h"

class PXAccountViewController : public QMBaseViewController {
 public:
  PXAccountViewController() { setTitle("我的账号"); }
};

class QMSetViewController : public QMBaseViewController {
 public:
  QMSetViewController() { setTitle("设置"); }
};
