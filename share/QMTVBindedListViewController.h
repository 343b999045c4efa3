// QMTVBindedListViewController: the list of the bound TV boxes, as far as
// the settings screen opens it until sharing builds the list: a plain base
// screen titled "绑定的电视", made with plain construction.
//
// Threads: main thread only. Ownership: none. Failure: none.
#pragma once

#include "app/ViewController/QMBaseViewController.h"

class QMTVBindedListViewController : public QMBaseViewController {
 public:
  QMTVBindedListViewController() { setTitle("绑定的电视"); }
};
