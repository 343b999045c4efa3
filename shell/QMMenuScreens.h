// The account screen of the side menu's header as far as the menu uses it
// until its own screen is built (PXAccountViewController, "我的账号"): a plain
// base screen with its title.
//
// Threads: main thread only. Ownership: none. Failure: none.
#pragma once

#include "app/ViewController/QMBaseViewController.h"

class PXAccountViewController : public QMBaseViewController {
 public:
  PXAccountViewController() { setTitle("我的账号"); }
};
