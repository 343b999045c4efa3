/*
 * Builds the thank-you screen and then follows the order's processing. loadView fixes the content
 * size by device class. viewDidLoad stacks measured labels in a scroll view, each placed at the
 * bottom of the one before, then adds a progress label, a bar and a close button. The upload
 * wrapper's delegate calls then move the bar through 0.1, 0.1 + 0.8 × share, 0.9 and 1.0. Every
 * update returns early once `sdkBackground_` is set, which closeCurrentWidget does. The progress
 * calls also return early before the view is loaded, because the views they touch are made only in
 * viewDidLoad.
 */
#include "print/screens/GLWOrderSuccessViewController.h"

#include <algorithm>
#include <string>

#include "platform/core/notification_center.h"
#include "platform/image/named_images.h"
#include "platform/ui/bars.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "print/GLWWidgetController.h"
#include "print/PXPrintPhotoViewController.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/orders/GLWProjectBase.h"
#include "print/screens/GLWOrderErrorController.h"

namespace {

using platform::Color;
using platform::Rect;
using platform::Size;

constexpr double kInset = 15;
constexpr double kTabletWidth = 540;
constexpr double kTabletHeight = 620;

// Every visible string goes through GLWUIUtils::text, so the keys below are looked up rather than
// shown as written.
std::string tx(const std::string& key) { return GLWUIUtils::text(key); }
// Rows are stacked by giving each the previous row's bottom edge as its y; for example, a row at y
// 51 that is 17 high puts the next one at 68.
double bottomOf(const platform::View& v) { return v.frame().origin.y + v.frame().size.height; }

// Makes the view with its frame and attaches it to `parent`, returning the shared pointer so the
// caller can keep a handle on it.
template <typename T>
std::shared_ptr<T> add(platform::View& parent, const Rect& frame) {
  auto view = std::make_shared<T>(frame);
  parent.addSubview(view);
  return view;
}

// The close button's frame by device class, under a scroll view `h` high in
// a content `w` wide.
Rect closeButtonFrame(double w, double h) {
  // Full-width with a 12-point margin; for example, w 375 and h 500 give x 12, y 440 (500 − 12 −
  // 48) and width 351.
  if (GLWUIUtils::isIphone6() || GLWUIUtils::isTablet()) return Rect::make(12, h - 12 - 48, w - 24, 48);
  if (GLWUIUtils::isIphone6Plus()) return Rect::make(13, h - 13 - 53, w - 26, 53);
  // Other phones get a fixed 278-wide button centred in the width; for example, w 320 gives x 21
  // and y h − 51.
  return Rect::make((w - 278) / 2, h - 10 - 41, 278, 41);
}

// The progress text of `image` (1-based) of `count`.
std::string processingText(std::int32_t image, std::int32_t count) {
  // The two counts replace the two %d in order, the current image first.
  return GLWFillFormat(tx("Processing %d of %d images..."), {std::to_string(image), std::to_string(count)});
}

}  // namespace

GLWOrderSuccessViewController::GLWOrderSuccessViewController() {
  navigationItem().setHidesBackButton(true);
  GLWUIUtils::initTitle(tx("THANK YOU"), navigationItem());
}

void GLWOrderSuccessViewController::loadView() {
  if (GLWUIUtils::isTablet()) {
    // On a tablet the size is fixed and does not depend on the screen's bounds.
    appScreenSize_ = {kTabletWidth, kTabletHeight};
  } else {
    const Rect bounds = platform::Screen::main().bounds();
    // On a phone the status bar's height comes off the screen; for example, bounds of 320 × 568
    // with a 20-point bar give 320 × 548.
    appScreenSize_ = {bounds.size.width, bounds.size.height - platform::StatusBar::shared().height()};
  }
  setView(std::make_shared<platform::View>(Rect::make(0, 0, appScreenSize_.width, appScreenSize_.height)));
}

void GLWOrderSuccessViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  auto& kit = GLWWidgetController::sharedController();
  view()->setBackgroundColor(Color::whiteColor());

  const double contentW = appScreenSize_.width;
  // The navigation bar's real height is used when there is a stack, else the platform's default;
  // the scroll view is shorter than the content area by that amount.
  const double barH = navigationController() ? navigationController()->navigationBar().frame().size.height
                                             : platform::kBarHeight;
  mainScrollView = add<platform::ScrollView>(*view(), Rect::make(0, 0, contentW, appScreenSize_.height - barH));
  platform::ScrollView& scroll = *mainScrollView;
  const double rowW = contentW - 2 * kInset;

  // 1, 2: the header and the divider.
  auto header = add<platform::Label>(scroll, Rect::make(0, 0, contentW, 45));
  header->setText(tx("Your order received by Glimpera."));
  GLWUIUtils::formatText(*header, 7);
  header->setTextAlignment(platform::TextAlignment::Center);
  add<platform::ImageView>(scroll, Rect::make(10, 45, contentW - 20, 1))->setImage(platform::imageNamed("divider.png"));

  // 3: "SHIP TO:", one line.
  auto shipTo = add<platform::Label>(scroll, Rect::make(kInset, 51, rowW, 0));
  shipTo->setText(tx("SHIP TO:"));
  GLWUIUtils::formatText(*shipTo, 0);
  shipTo->setTextColor(Color::rgba(36 / 255.0, 129 / 255.0, 162 / 255.0));
  shipTo->setNumberOfLines(1);
  {
    // A {0, 0} limit asks for the one-line natural size; the width is then clamped to the row
    // width.
    const Size fit = shipTo->sizeThatFits({0, 0});
    shipTo->setFrame(Rect::make(kInset, 51, std::min(fit.width, rowW), fit.height));
  }

  // Rows 4 to 10 and 13: the recipient row's font, wrapped by character,
  // as high as the text needs up to `maxLines` lines.
  platform::Label probe;
  // This label is never shown; it only carries style 4's font so that every row and the progress
  // label share one font.
  GLWUIUtils::formatText(probe, 4);
  const platform::Font rowFont = probe.font();
  const Color rowColor = Color::rgba(90 / 255.0, 90 / 255.0, 90 / 255.0);
  // Measures on an off-screen label with the same font, wrapping and row width as `row`, so
  // measured heights match the labels that are added.
  auto measure = [&](const std::string& text) {
    platform::Label l;
    l.setFont(rowFont);
    l.setNumberOfLines(0);
    l.setLineBreakMode(platform::LineBreakMode::CharWrap);
    l.setText(text);
    return l.sizeThatFits({rowW, 0});
  };
  auto row = [&](const std::string& text, double y, int maxLines, std::optional<Color> color) {
    auto l = add<platform::Label>(scroll, Rect{});
    l->setFont(rowFont);
    if (color) l->setTextColor(*color);
    l->setNumberOfLines(0);
    l->setLineBreakMode(platform::LineBreakMode::CharWrap);
    l->setText(text);
    const Size fit = measure(text);
    // The height is capped at `maxLines` lines; with a line height of 17 and maxLines 2 the cap is
    // 34, and any further lines are cut off.
    l->setFrame(Rect::make(kInset, y, std::min(fit.width, rowW), std::min(fit.height, maxLines * rowFont.lineHeight())));
    return l;
  };

  const auto& order = kit.serverOrder();
  const std::shared_ptr<GLWOrderAddress> address = order ? order->shippingAddress : nullptr;
  // Reads one optional field through a pointer to member; an absent address or an unset field
  // gives "".
  auto part = [&](std::optional<std::string> GLWOrderAddress::*field) {
    return address ? (*address.*field).value_or("") : std::string();
  };
  auto recipient = row(tx("Received Name:") + part(&GLWOrderAddress::name), bottomOf(*shipTo), 2, rowColor);
  // The address parts are joined with no separator between them.
  auto place = row(tx("Ship Address:china") + part(&GLWOrderAddress::province) + part(&GLWOrderAddress::city) +
                       part(&GLWOrderAddress::street1) + part(&GLWOrderAddress::street2) +
                       part(&GLWOrderAddress::street3),
                   bottomOf(*recipient), 10, rowColor);
  const std::string phone = part(&GLWOrderAddress::phone);
  auto phoneRow =
      row(tx("Phone Number:") + (phone.empty() ? tx("No Phone") : phone), bottomOf(*place), 2, rowColor);
  // Tracks the lowest row so far, so the e-mail row follows the postal-code row when there is one,
  // else the phone row.
  std::shared_ptr<platform::Label> above = phoneRow;
  const std::string postalCode = part(&GLWOrderAddress::postalCode);
  if (!postalCode.empty()) above = row(tx("Zip Code:") + postalCode, bottomOf(*phoneRow), 2, rowColor);

  // 8: the prompt that needs one line puts the e-mail on a line of its own.
  const std::string prompt = tx("We will send a email to the address after cargos are sent:");
  const std::string email = kit.getCurrentEmail().value_or("");
  // If the prompt alone takes more than one line, the e-mail is appended directly. For example,
  // with a line height of 17, a measured 34 means it wraps; a measured 17 puts the e-mail on its
  // own line after "\n".
  const bool promptWraps = std::min(measure(prompt).height, 5 * rowFont.lineHeight()) > rowFont.lineHeight();
  auto mail = row(promptWraps ? prompt + email : prompt + "\n" + email, bottomOf(*above) + 10, 5, rowColor);

  auto shipDate = row(tx("Estimated Ship Date:") + GLWShipmentReceiveWrapper::getEstimatedDeliveryDateStrForShippingType(
                                                       order ? order->shippingOption.value_or("") : ""),
                      bottomOf(*mail) + 10, 2, rowColor);
  // The number stays empty unless there is both an order and an id.
  const std::string number = order && order->orderId ? GLWOrderNumber(*order->orderId) : std::string();
  auto numberRow = row(tx("Order Number:") + number, bottomOf(*shipDate) + 10, 2, rowColor);

  // 11, 12, 13: the progress text, the bar and the note.
  const std::int32_t images = kit.project() ? kit.project()->getImageCount() : 0;
  progressLabel = add<platform::Label>(
      scroll, Rect::make(kInset, bottomOf(*numberRow) + 20, rowW, rowFont.lineHeight()));
  progressLabel->setFont(rowFont);
  progressLabel->setTextColor(Color::rgba(53 / 255.0, 53 / 255.0, 53 / 255.0));
  // With more than one image the text starts at "1 of N".
  progressLabel->setText(images > 1 ? processingText(1, images) : tx("Processing photo..."));

  // The bar's frame is kept in `barFrame` so the rows below are placed from its untransformed
  // height of 9.
  const Rect barFrame = Rect::make(kInset, bottomOf(*progressLabel) + 5, rowW, 9);
  orderProgressView = add<platform::ProgressView>(scroll, barFrame);
  orderProgressView->setTrackTintColor(Color::white(0.8));
  orderProgressView->setProgressTintColor(Color::rgba(64 / 255.0, 187 / 255.0, 230 / 255.0));
  orderProgressView->setProgressImage(platform::imageNamed("progbar_prog_center.png"));
  orderProgressView->setTrackImage(platform::imageNamed("progbar_track_center.png"));
  orderProgressView->layer().setCornerRadius(0);
  orderProgressView->setClipsToBounds(true);
  // Drawn four times as high about its middle; the note keeps its place
  // under the bar's own frame.
  if (GLWUIUtils::isSystemVersionAtLeast(7.0))
    orderProgressView->setTransform(platform::AffineTransform::scale(1, 4));
  // The starting 0.1 equals the lowest value the upload formula can give (0 uploaded).
  orderProgressView->setProgress(0.1);

  orderProcessingIndicator = row(tx("Order Processing Indicator"), barFrame.maxY() + 10, 10, std::nullopt);

  // The close button sits on the main view, at the scroll view's bottom.
  closeButton = add<platform::Button>(*view(), closeButtonFrame(contentW, scroll.frame().size.height));
  GLWUIUtils::skinButton(*closeButton, "Primary");
  GLWUIUtils::enableButton(*closeButton, true);
  closeButton->setTitle(tx("Close widget"), platform::kControlStateNormal);
  // The action holds only a weak pointer, so the button does not keep this controller alive;
  // shared_from_this needs the controller to be owned by a shared_ptr.
  std::weak_ptr<GLWOrderSuccessViewController> weak =
      std::static_pointer_cast<GLWOrderSuccessViewController>(shared_from_this());
  closeButton->addTarget(platform::ControlAction{"closeCurrentWidget",
                                                 [weak] {
                                                   if (auto s = weak.lock()) s->closeCurrentWidget();
                                                 }},
                         platform::kControlEventTouchUpInside);

  // The content extends past the last row by the close button's height plus two 10-point gaps, so
  // the last row can scroll clear of the button laid over the scroll view.
  scroll.setContentSize(
      {contentW, bottomOf(*orderProcessingIndicator) + 10 + closeButton->frame().size.height + 10});
}

void GLWOrderSuccessViewController::uploadingImageOutOf(std::int32_t uploaded, std::int32_t count) {
  if (sdkBackground_ || !isViewLoaded()) return;
  // A count of at most 1 shows the generic text. Otherwise the next image is shown 1-based (2
  // uploaded of 5 shows "3 of 5"); when uploaded equals count, the text is left as it was.
  if (count <= 1)
    progressLabel->setText(tx("Processing photo..."));
  else if (uploaded < count)
    progressLabel->setText(processingText(uploaded + 1, count));
  // For example, 2 of 5 gives 0.4 × 0.8 + 0.1 = 0.42; a count of 0 avoids the division and gives
  // 0.1.
  const float share = count > 0 ? static_cast<float>(uploaded) / static_cast<float>(count) : 0.0f;
  orderProgressView->setProgress(share * 0.8f + 0.1f);
}

void GLWOrderSuccessViewController::uploadCompleted() {
  if (sdkBackground_ || !isViewLoaded()) return;
  progressLabel->setText(tx("Finalizing order ...."));
  orderProgressView->setProgress(0.9);
}

void GLWOrderSuccessViewController::orderCompleted() {
  if (sdkBackground_ || !isViewLoaded()) return;
  progressLabel->setText(tx("Your order has been finished."));
  orderProgressView->setProgress(1.0);
  // The new content height ends under the progress label, because the bar and the note below it
  // fade out in the animation.
  const double contentH = bottomOf(*progressLabel) + 10 + closeButton->frame().size.height + 10;
  const double contentW = appScreenSize_.width;
  std::weak_ptr<GLWOrderSuccessViewController> weak =
      std::static_pointer_cast<GLWOrderSuccessViewController>(shared_from_this());
  // The block captures a weak pointer and the sizes by value; it returns without effect if the
  // controller is gone when it runs.
  platform::View::animateWithDuration(1.0, [weak, contentW, contentH] {
    auto self = weak.lock();
    if (!self) return;
    self->orderProgressView->setAlpha(0);
    self->orderProcessingIndicator->setAlpha(0);
    self->mainScrollView->setContentOffset({0, 0});
    self->mainScrollView->setContentSize({contentW, contentH});
  });
}

void GLWOrderSuccessViewController::orderFailed(GLWImageUploadWrapper& wrapper) {
  // Unlike the other delegate calls, this one does not check that the view is loaded; it needs
  // only the navigation stack.
  if (sdkBackground_) return;
  platform::NavigationController* nav = navigationController();
  // Off its stack (the payment hand-off took it off): nothing to push onto.
  if (!nav) return;
  // An error screen already on top means a repeated failure pushes nothing more.
  if (dynamic_cast<GLWOrderErrorController*>(nav->topViewController())) return;
  std::string nibName = "GLWOrderErrorController";
  // The nib name depends on device class; GLWUIUtils::deviceNibName then adjusts it further.
  if (GLWUIUtils::isIphone6())
    nibName = "GLWIphone6OrderErrorController";
  else if (GLWUIUtils::isIphone6Plus())
    nibName = "GLWIphone6PlusOrderErrorController";
  auto error = std::make_shared<GLWOrderErrorController>(GLWUIUtils::deviceNibName(nibName), platform::Value());
  // The error screen gets shared ownership of the wrapper, taken from the wrapper's own weak
  // self-reference.
  error->setImageUploadWrapper(wrapper.weak_from_this().lock());
  nav->pushViewController(error, true);
}

void GLWOrderSuccessViewController::closeCurrentWidget() {
  // The flag is set first, so any wrapper call arriving after this changes nothing on screen.
  sdkBackground_ = true;
  auto& kit = GLWWidgetController::sharedController();
  kit.resetCommonElements();
  platform::NotificationCenter::defaultCenter().post(kGLWBackToAppNotification);
  // The kit's stack is dropped last, after the reset and the notification have gone out.
  kit.setNavigationController(nullptr);
}
