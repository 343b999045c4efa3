// QMScanViewController: the application's scan screen as far as the side
// menu uses it until the scanning kit is built: a plain screen titled "扫一扫"
// with the scan type 512 and the switch of the kit's own top bar
// (`setBTopBarViewHiden`).
//
// Threads: main thread only. Ownership: none. Failure: none.
#pragma once

#include "platform/ui/view_controller.h"

inline constexpr int kQMScanType = 512;

class QMScanViewController : public platform::ViewController {
 public:
  QMScanViewController() { setTitle("扫一扫"); }
  int scanType() const { return kQMScanType; }
  bool bTopBarViewHiden() const { return topBarHidden_; }
  void setBTopBarViewHiden(bool hidden) { topBarHidden_ = hidden; }

 private:
  bool topBarHidden_ = false;
};
