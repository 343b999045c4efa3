// staticTipView: the kit's shared one-line message strip at the top of a
// view: (0, 0, screen width, 55), stretching with its parent's width and
// keeping its distance from the parent's top, clear; its label at
// ((screen width - 300) / 2, 12, 300, 30), centred, bold system font 17,
// white on clear. `showStaticTipView` sets the text, shows the label and adds
// the strip to the parent; `hideStaticTipView` only hides the label (the
// strip stays in its parent).
//
// Threads: main thread only. Ownership: the strip is made once per process
// and shared. Failure: none.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/label.h"
#include "platform/ui/view.h"

class staticTipView : public platform::View {
 public:
  static std::shared_ptr<staticTipView> sharedInst();

  void showStaticTipView(const std::string& message, platform::View& parentView);
  void hideStaticTipView();
  const std::shared_ptr<platform::Label>& msgLabel() const { return msgLabel_; }

  staticTipView();

 private:
  std::shared_ptr<platform::Label> msgLabel_;
};
