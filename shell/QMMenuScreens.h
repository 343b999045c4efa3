// The screens of the side menu's header as far as the menu uses them until
// their own screens are built: the account screen (PXAccountViewController,
// "我的账号"), the messages screen (QMMessageViewController, "消息", on its
// first segment) and the settings screen (QMSetViewController, "设置"), each a
// plain base screen with its title.
//
// Threads: main thread only. Ownership: none. Failure: none.
#pragma once

#include "app/ViewController/QMBaseViewController.h"

class PXAccountViewController : public QMBaseViewController {
 public:
  PXAccountViewController() { setTitle("我的账号"); }
};

class QMMessageViewController : public QMBaseViewController {
 public:
  QMMessageViewController() { setTitle("消息"); }
  int selectedSegment() const { return 0; }
};

class QMSetViewController : public QMBaseViewController {
 public:
  QMSetViewController() { setTitle("设置"); }
};
