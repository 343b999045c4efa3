/*
 * Binds a TV box by its device code and a name and, for a scanned code, then gets an album onto
 * the new box. The getters build the text fields and the button lazily. viewDidLoad adds them,
 * layoutComponents places them, and a text-change observer enables the button. The button starts a
 * chain of weakly bound callbacks: bind; then, for a scanned code only, refresh the box list; then
 * either push the album picker or create an album, share it to the box and push its picture grid.
 * A failed step shows an error and stops the chain.
 */
#include "share/TVViewController/QMTVNumberInputViewController.h"

#include "album/model/Client/QMAlbumManager.h"
#include "album/model/Client/QMPictureClient.h"
#include "album/model/Models/QMAlbum.h"
#include "album/model/Models/QMTV.h"
#include "album/screens/PXPictureListViewController.h"
#include "album/screens/PXSelectAlbumViewController.h"
#include "app/Categories/FoundationExtensions.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/graphics_context.h"
#include "platform/text/utf16.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "share/TVModule/QMTVManager.h"
#include "share/TVViewController/QMTVUserGuideViewController.h"

using namespace platform;

namespace {

// Compared with the UTF-16 length of the code field's text.
constexpr std::size_t kDeviceCodeLength = 9;
// Upper bound for the name's characterCount; the lower bound is 1.
constexpr std::size_t kLongestName = 12;

// Bottom edge of a frame; each element is placed relative to the one above it.
double bottomOf(const View& view) { return view.frame().origin.y + view.frame().size.height; }

void track(unsigned long event) {
  if (auto analytics = FDAnalytics::sharedInstance()) analytics->trackEvent(event);
}

}  // namespace

std::shared_ptr<QMTVNumberInputViewController> QMTVNumberInputViewController::init() {
  return std::make_shared<QMTVNumberInputViewController>();
}

std::shared_ptr<QMTVNumberInputViewController> QMTVNumberInputViewController::initWithDeviceId(std::string deviceId) {
  auto screen = std::make_shared<QMTVNumberInputViewController>();
  // A given device id fixes the code and switches didBind from popping to the album flow.
  screen->existDeviceId_ = std::move(deviceId);
  return screen;
}

// Fills a rectangle of the given size in a fresh image context and returns the image. The button's
// backgrounds are drawn at the button's own size.
ImagePtr QMTVNumberInputViewController::imageForColor(const Color& color, Size size) {
  beginImageContext(size);
  if (auto context = currentContext()) {
    context->setFillColor(color);
    context->fillRect(Rect::make(0, 0, size.width, size.height));
  }
  ImagePtr image = imageFromCurrentImageContext();
  endImageContext();
  return image;
}

const std::shared_ptr<TextField>& QMTVNumberInputViewController::numberTextField() {
  // Built on first access and then kept; viewDidLoad calls each getter before the members are used
  // directly.
  if (!numberTextField_) {
    numberTextField_ = std::make_shared<TextField>();
    numberTextField_->setFont(Font::systemFontOfSize(13));
    numberTextField_->setPlaceholder("请输入9位设备码");
    numberTextField_->setKeyboardType(KeyboardType::NumberPad);
    numberTextField_->setReturnKeyType(ReturnKeyType::Done);
    numberTextField_->setBorderStyle(TextBorderStyle::None);
    numberTextField_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  }
  return numberTextField_;
}

const std::shared_ptr<TextField>& QMTVNumberInputViewController::nameTextField() {
  if (!nameTextField_) {
    nameTextField_ = std::make_shared<TextField>();
    nameTextField_->setFont(Font::systemFontOfSize(13));
    nameTextField_->setPlaceholder("请描述一下这台电视，如我家，姐姐家");
    nameTextField_->setBorderStyle(TextBorderStyle::None);
    nameTextField_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  }
  return nameTextField_;
}

const std::shared_ptr<Button>& QMTVNumberInputViewController::confirmButton() {
  if (!confirmButton_) {
    confirmButton_ = std::make_shared<Button>(ButtonType::Custom);
    confirmButton_->setTitle("确定", kControlStateNormal);
    confirmButton_->setTitleColor(Color::whiteColor(), kControlStateNormal);
    // The target holds the screen weakly.
    confirmButton_->addTarget(
        ControlAction{"addNewTVButtonClicked:",
                      bindWeak(weakFrom(this), &QMTVNumberInputViewController::addNewTVButtonClicked)},
        kControlEventTouchUpInside);
  }
  return confirmButton_;
}

void QMTVNumberInputViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  auto weak = weakFrom(this);
  setTitle("添加新电视");
  addBackButton(*this);
  navigationItem().setRightBarButtonItem(qm_barButtonItemWithImage(
      "icon_navbar_info", ControlAction{"showUserGuide:", bindWeak(weak, &QMTVNumberInputViewController::showUserGuide)}));

  numberLine_ = std::make_shared<View>();
  numberLine_->setBackgroundColor(colorWithHexValue(0xE2E2E2));
  nameLine_ = std::make_shared<View>();
  nameLine_->setBackgroundColor(colorWithHexValue(0xE2E2E2));
  // After the getters are called here, the fields and button exist, and later code uses the
  // members directly.
  view()->addSubview(numberTextField());
  view()->addSubview(numberLine_);
  view()->addSubview(nameTextField());
  view()->addSubview(nameLine_);
  view()->addSubview(confirmButton());
  layoutComponents();

  // The button starts disabled; only textDidChange enables it.
  confirmButton_->setEnabled(false);
  if (existDeviceId_) {
    numberTextField_->setText(*existDeviceId_);
    numberTextField_->setUserInteractionEnabled(false);
  }
  // The observer gets changes from any text field, and textDidChange filters them.
  observers_.qm_observe(kTextFieldTextDidChangeNotification,
                        bindWeak(weak, &QMTVNumberInputViewController::textDidChange));
}

void QMTVNumberInputViewController::viewDidAppear(bool animated) {
  QMBaseViewController::viewDidAppear(animated);
  // A typed code starts with the keyboard on the code field, once the
  // field is on screen.
  if (!existDeviceId_ && !focused_) {
    // focused_ stops the keyboard from being raised again on later appearances, for example after
    // coming back from the guide.
    focused_ = true;
    numberTextField_->becomeFirstResponder();
  }
}

void QMTVNumberInputViewController::viewDidLayoutSubviews() {
  QMBaseViewController::viewDidLayoutSubviews();
  layoutComponents();
}

void QMTVNumberInputViewController::layoutComponents() {
  // Layout passes before viewDidLoad has built the views do nothing.
  if (!numberLine_) return;
  const double width = view()->bounds().size.width - 60;
  // Worked example for a 375-wide view on a taller screen: width 315; code field 124 to 150, its
  // line at 155, name field 180 to 206, its line at 211, button 236 to 281.
  const double top = Screen::main().bounds().size.height == 480 ? 24 : 124;
  numberTextField_->setFrame(Rect::make(30, top, width, 26));
  numberLine_->setFrame(Rect::make(30, bottomOf(*numberTextField_) + 5, width, 1));
  nameTextField_->setFrame(Rect::make(30, bottomOf(*numberTextField_) + 30, width, 26));
  nameLine_->setFrame(Rect::make(30, bottomOf(*nameTextField_) + 5, width, 1));
  const Rect button = Rect::make(30, bottomOf(*nameTextField_) + 30, width, 45);
  // The background images are redrawn only when the frame changes or none is set yet, so repeated
  // layout passes do not recreate them.
  if (confirmButton_->frame() != button || !confirmButton_->backgroundImageForState(kControlStateNormal)) {
    confirmButton_->setFrame(button);
    confirmButton_->setBackgroundImage(imageForColor(px_blueColor(), button.size), kControlStateNormal);
    confirmButton_->setBackgroundImage(imageForColor(px_lightGrayColor(), button.size), kControlStateDisabled);
  }
}

void QMTVNumberInputViewController::textDidChange(const Notification& notification) {
  // Notifications from other text fields are ignored.
  if (notification.object != numberTextField_.get() && notification.object != nameTextField_.get()) return;
  // For example, code "123456789" and name "home" give 9 and 4, which enables the button; an
  // 8-digit code or an empty name disables it.
  const std::size_t nameLength = characterCount(nameTextField_->text());
  const bool codeComplete = utf16Length(numberTextField_->text()) == kDeviceCodeLength;
  confirmButton_->setEnabled(codeComplete && nameLength >= 1 && nameLength <= kLongestName);
}

void QMTVNumberInputViewController::showUserGuide() {
  track(kQMTVEventShowGuide);
  if (auto* nav = navigationController()) nav->pushViewController(std::make_shared<QMTVUserGuideViewController>(), true);
}

void QMTVNumberInputViewController::addNewTVButtonClicked() {
  numberTextField_->resignFirstResponder();
  nameTextField_->resignFirstResponder();
  // A code that some stored box already has is refused locally, and nothing is sent.
  const std::string serial = numberTextField_->text();
  if (QMTV::isTVBindedWithDeviceSerial(serial)) {
    AlertView::create("", "该设备码对应的电视已经绑定", {}, std::string("确定"))->show();
    return;
  }
  track(kQMTVEventBind);
  // The tip is hidden in didBind once the bind succeeds.
  showloadingTip("正在绑定电视");
  QMTVManager::sharedInstance()->bindTVWithSerial(serial, nameTextField_->text(),
                                                  bindWeak(weakFrom(this), &QMTVNumberInputViewController::didBind));
}

void QMTVNumberInputViewController::didBind(const std::shared_ptr<QMTV>& tv, const OptionalError& error) {
  // A null box or an error counts as failure.
  if (!tv || error) {
    showErrorMsg("绑定电视失败");
    return;
  }
  hideLoadingTip();
  // A typed code's flow ends here by popping the screen.
  if (!existDeviceId_) {
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
    return;
  }
  // A scanned code's flow continues by refreshing the box list, with the bound box passed on to
  // didRefreshList.
  QMTVManager::sharedInstance()->listBindedTVsCompletion(
      bindWeak(weakFrom(this), &QMTVNumberInputViewController::didRefreshList, tv));
}

void QMTVNumberInputViewController::didRefreshList(std::shared_ptr<QMTV> tv, bool success, const OptionalError&) {
  if (!success) {
    showErrorMsg("更新绑定电视列表失败");
    return;
  }
  // When some album is bound to no box, the user picks one of those albums to bind instead of
  // getting a new one.
  if (!QMAlbum::unbindAlbums().empty()) {
    if (auto* nav = navigationController())
      nav->pushViewController(PXSelectAlbumViewController::initForBindOtherAlbumWihtTV(tv), true);
    return;
  }
  // Only the serial is carried forward, so didMakeAlbum looks the box up again in the refreshed
  // store.
  QMAlbumManager::sharedInstance().addAlbum(
      QMAlbum::autoAlbumNameWithQMTV(tv),
      bindWeak(weakFrom(this), &QMTVNumberInputViewController::didMakeAlbum, tv->deviceSerial.value_or("")));
}

void QMTVNumberInputViewController::didMakeAlbum(std::string serial, const std::shared_ptr<QMAlbum>& album,
                                                 const OptionalError& error) {
  if (!album || error) {
    showErrorMsg("自动创建相册失败");
    return;
  }
  // The refreshed list may lack the box just bound: nothing is shown then.
  auto box = QMTV::tvWithDeviceSerial(serial);
  if (!box) {
    showErrorMsg("分享到电视失败");
    return;
  }
  // The answer carries the album on to didShowAlbum.
  QMPictureClient::sharedClient()->shareAlbum(
      album, box, bindWeak(weakFrom(this), &QMTVNumberInputViewController::didShowAlbum, album));
}

void QMTVNumberInputViewController::didShowAlbum(std::shared_ptr<QMAlbum> album, bool success, const OptionalError&) {
  if (!success) {
    showErrorMsg("分享到电视失败");
    return;
  }
  // The grid is pushed above this screen, which stays in the stack.
  auto grid = std::make_shared<PXPictureListViewController>(album);
  grid->setShouldShowBindTVTip(true);
  if (auto* nav = navigationController()) nav->pushViewController(grid, true);
}
