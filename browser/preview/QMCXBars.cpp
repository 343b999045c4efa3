/*
 * Builds the preview's two bars in code and registers them under their nib names, so loading
 * either nib yields a freshly made bar. The tool bar has five equal buttons that forward taps to a
 * weakly held delegate, and the navigation bar has a centred title over a background image.
 * getInstanceDelegate loads the nib, checks that its first object is the expected bar and attaches
 * the delegate; for the tool bar it also wires each button to its action.
 */
#include "browser/preview/QMCXBars.h"

#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/ui/storyboard.h"

using namespace platform;

void QMRegisterCXBarNibs() {
  // Each load makes a new bar and ignores the owner argument; the tool bar starts 320 by 49
  // points, the navigation bar 320 by 64.
  Nib::registerNib(kQMBrowserToolBarViewNib, [](Responder*) -> std::vector<std::shared_ptr<Responder>> {
    return {std::make_shared<QMCXToolBar>(Rect::make(0, 0, 320, 49))};
  });
  Nib::registerNib(kQMBrowserNavBarViewNib, [](Responder*) -> std::vector<std::shared_ptr<Responder>> {
    return {std::make_shared<QMCXNavBar>(Rect::make(0, 0, 320, 64))};
  });
}

QMCXToolBar::QMCXToolBar(const Rect& frame) : View(frame) {
  const char* titles[5] = {"分享", "转存", "保存", "打开", "删除"};
  // The buttons are five equal slices of the width: a 320-wide bar gives 64-point buttons at x =
  // 0, 64, 128, 192 and 256.
  const double width = frame.size.width / 5;
  for (int i = 0; i < 5; ++i) {
    buttons_[i] = std::make_shared<Button>(Rect::make(i * width, 0, width, frame.size.height));
    buttons_[i]->setTitle(std::string(titles[i]), kControlStateNormal);
    addSubview(buttons_[i]);
  }
}

std::shared_ptr<QMCXToolBar> QMCXToolBar::getInstanceDelegate(std::weak_ptr<QMCXToolBarDelegate> delegate) {
  auto objects = Nib::loadNibNamed(kQMBrowserToolBarViewNib, nullptr);
  auto bar = objects.empty() ? nullptr : std::dynamic_pointer_cast<QMCXToolBar>(objects.front());
  // A missing nib, or a first object of another type, gives null, and then no delegate or actions
  // are set.
  if (!bar) return nullptr;
  bar->delegate_ = std::move(delegate);
  using Method = void (QMCXToolBar::*)();
  const std::pair<const char*, Method> actions[5] = {{"cxShare:", &QMCXToolBar::cxShare},
                                                      {"cxDownload:", &QMCXToolBar::cxDownload},
                                                      {"cxCamera:", &QMCXToolBar::cxCamera},
                                                      {"cxOpen:", &QMCXToolBar::cxOpen},
                                                      {"cxDelete:", &QMCXToolBar::cxDelete}};
  // Actions are bound through a weak reference, so the buttons do not keep the bar alive; index i
  // pairs the i-th title with the i-th action.
  for (int i = 0; i < 5; ++i)
    bar->buttons_[i]->addTarget(ControlAction{actions[i].first, bindWeak(weakFrom(bar.get()), actions[i].second)},
                                kControlEventTouchUpInside);
  return bar;
}

void QMCXToolBar::cxShare() {
  if (auto d = delegate()) d->cxShareBtnClicked();
}
void QMCXToolBar::cxDownload() {
  if (auto d = delegate()) d->cxDownloadBtnClicked();
}
void QMCXToolBar::cxCamera() {
  if (auto d = delegate()) d->cxCameraBtnClicked();
}
void QMCXToolBar::cxOpen() {
  if (auto d = delegate()) d->cxOpenBtnClicked();
}
void QMCXToolBar::cxDelete() {
  if (auto d = delegate()) d->cxDeleteBtnClicked();
}

QMCXNavBar::QMCXNavBar(const Rect& frame) : View(frame) {
  background_ = std::make_shared<ImageView>(imageNamed("topbar_white"));
  background_->setFrame(bounds());
  addSubview(background_);
  // The title is inset 60 points on each side below a 20-point top, so a 320-wide bar gives a
  // 200-wide title.
  title_ = std::make_shared<Label>(Rect::make(60, 20, frame.size.width - 120, 44));
  title_->setTextAlignment(TextAlignment::Center);
  addSubview(title_);
}

std::shared_ptr<QMCXNavBar> QMCXNavBar::getInstanceDelegate(std::weak_ptr<void> delegate) {
  auto objects = Nib::loadNibNamed(kQMBrowserNavBarViewNib, nullptr);
  auto bar = objects.empty() ? nullptr : std::dynamic_pointer_cast<QMCXNavBar>(objects.front());
  if (bar) bar->delegate_ = std::move(delegate);
  return bar;
}
