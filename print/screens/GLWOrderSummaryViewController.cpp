/*
 * The order summary screen: it builds a scroll view of stacked rows (address, product, shipping,
 * payment method, promotion code, totals) with a place-order bar over its foot, and then runs a
 * start-up chain. The chain checks the network and fetches the project spec unless the controller
 * already holds it. It then starts only the app-info, price and shipping-option tasks whose
 * results are missing, counts their replies down and finishes in remainingTasksCompleted.
 * GLWOrderSummaryListener turns task replies into calls on the screen through a weak pointer, and
 * failures that must show an alert are sent by selector through the UI queue into perform. The
 * order data itself lives in the shared GLWWidgetController, which this screen reads and fills.
 */
#include "print/screens/GLWOrderSummaryViewController.h"

#include <algorithm>

#include "platform/core/notification_center.h"
#include "platform/foundation/network_monitor.h"
#include "platform/image/named_images.h"
#include "platform/text/string_ops.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "print/GLWTracker.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWTask.h"
#include "print/Utilities/GLWBillingPickerView.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWAppInfo.h"
#include "print/orders/GLWMrchPrice.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/orders/GLWProductInfo.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/GLWRetailStore.h"
#include "print/orders/GLWShippingOptions.h"
#include "print/recipients/GLWContactUtils.h"

using platform::Rect;
using platform::Size;

namespace {

// Used in place of the screen size on tablets, where the screen is laid out at a fixed 540 x 620.
constexpr double kTabletWidth = 540;
constexpr double kTabletHeight = 620;
// Selector names that perform and respondsTo match on; they must match the names given to the UI
// queue.
constexpr const char* kInitializationFailed = "initializationFailed:";
constexpr const char* kOrderUpdated = "orderUpdated:";
// Main thread only, as every checkout.
bool restsAfterStartUp = false;
constexpr const char* kHandleError = "handleError:";

std::string tx(const std::string& key) { return GLWUIUtils::text(key); }
// The y just below a view, used to stack each row under the one before.
double bottomOf(const platform::View& v) { return v.frame().origin.y + v.frame().size.height; }

// The screen's area less the status bar.
Size applicationFrameSize() {
  const Rect bounds = platform::Screen::main().bounds();
  return {bounds.size.width, bounds.size.height - platform::StatusBar::shared().height()};
}

// Makes a view of type T with the given frame and adds it to parent. The returned pointer lets the
// screen keep it in a member.
template <typename T>
std::shared_ptr<T> add(platform::View& parent, const Rect& frame) {
  auto view = std::make_shared<T>(frame);
  parent.addSubview(view);
  return view;
}

// The label starts with an empty frame, and its style number goes to GLWUIUtils::formatText.
// Callers size and place it afterwards with fitHeight and place.
std::shared_ptr<platform::Label> label(platform::View& parent, const std::string& text, int style) {
  auto l = add<platform::Label>(parent, Rect{});
  GLWUIUtils::formatText(*l, style);
  l->setText(text);
  return l;
}

// Width kept, height to the text.
void fitHeight(platform::View& view, double width) {
  Rect f = view.frame();
  f.size.width = width;
  view.setFrame(f);
  GLWUIUtils::sizeToFit(view);
}

// Only the origin moves; the size is kept.
void place(platform::View& view, double x, double y) {
  Rect f = view.frame();
  f.origin = {x, y};
  view.setFrame(f);
}

std::shared_ptr<platform::ImageView> imageView(platform::View& parent, const char* name, const Rect& frame) {
  auto v = add<platform::ImageView>(parent, frame);
  v->setImage(platform::imageNamed(name));
  return v;
}

// The code of a task's failure as the start-up alerts read it.
std::pair<const char*, const char*> startupAlertTexts(std::int64_t code) {
  // Codes 23 and 57 share their texts, and any code not listed gets the generic failure texts.
  // Both texts are keys, which initializationFailed localizes.
  switch (code) {
    case 14: return {"Product is not available", "This product is currently not available"};
    case 20: return {"Error Initializing", "Your image cannot be used!"};
    case 23:
    case 57: return {"Temporary Error", "We are experiencing some temporary problems. Please try later"};
    case 503: return {"Work in Progress", "We are updating our app. Please come back later"};
    default: return {"Error Initializing", "Initialization failed. Please try again later."};
  }
}

// A value that holds no Error becomes an unexpected-reply error in the kit's domain, so the alerts
// always have an error to read.
std::shared_ptr<platform::Error> errorOf(const platform::Value& v) {
  if (auto e = v.object<platform::Error>()) return e;
  return std::make_shared<platform::Error>(kGLWPublisherAuthDomain, kGLWErrorUnexpectedReply);
}

}  // namespace

// Hears the start-up tasks and the shipping wrapper for the screen while it
// lives; the tasks hold the listener, the listener holds the screen weakly.
class GLWOrderSummaryListener : public GLWTaskDelegate, public GLWShippingOptionsWrapperDelegate {
 public:
  explicit GLWOrderSummaryListener(std::weak_ptr<GLWOrderSummaryViewController> screen)
      : screen_(std::move(screen)) {}

  // Only the three task pairs are claimed; any other selector is not delivered to this listener.
  bool respondsTo(std::string_view s) const override {
    return s == kGLWProjectSpecSucceeded || s == kGLWProjectSpecFailed || s == kGLWAppInfoSucceeded ||
           s == kGLWAppInfoFailed || s == kGLWMrchPriceSucceeded || s == kGLWMrchPriceFailed;
  }
  void performWithObject(std::string_view s, const platform::Value& object) override {
    // Replies that arrive after the screen has gone are dropped.
    auto screen = screen_.lock();
    if (!screen) return;
    // A success without the model it names is a reply the kit cannot use.
    const platform::Error unusable(kGLWPublisherAuthDomain, kGLWErrorUnexpectedReply);
    if (s == kGLWProjectSpecSucceeded) {
      if (auto spec = object.object<GLWProjectSpec>()) return screen->projectSpecSucceededWithData(spec);
      return screen->projectSpecFailedWithError(unusable);
    }
    if (s == kGLWAppInfoSucceeded) {
      if (auto info = object.object<GLWAppInfo>()) return screen->appInfoSucceededWithData(info);
      return screen->appInfoFailedWithError(unusable);
    }
    if (s == kGLWMrchPriceSucceeded) {
      if (auto price = object.object<GLWMrchPrice>()) return screen->mrchPriceSucceededWithData(price);
      return screen->mrchPriceFailedWithError(unusable);
    }
  }
  // Each failure selector is routed to its matching handler; a success selector that reaches this
  // method does nothing.
  void performWithError(std::string_view s, const platform::Error& error) override {
    auto screen = screen_.lock();
    if (!screen) return;
    if (s == kGLWProjectSpecFailed) screen->projectSpecFailedWithError(error);
    if (s == kGLWAppInfoFailed) screen->appInfoFailedWithError(error);
    if (s == kGLWMrchPriceFailed) screen->mrchPriceFailedWithError(error);
  }

  void shippingOptionsWrapperFailedWithError(const platform::Error& error) override {
    if (auto screen = screen_.lock()) screen->shippingOptionsWrapperFailedWithError(error);
  }
  // The listener always asks for shipping successes.
  bool respondsToShippingOptionsWrapperSucceededWithData() const override { return true; }
  void shippingOptionsWrapperSucceededWithData(const std::shared_ptr<GLWShippingOptions>& options) override {
    auto screen = screen_.lock();
    if (!screen) return;
    // Null options count as a failure, so the countdown still gets its reply.
    if (!options)
      return screen->shippingOptionsWrapperFailedWithError(
          platform::Error(kGLWPublisherAuthDomain, kGLWErrorUnexpectedReply));
    screen->shippingOptionsWrapperSucceededWithData(options);
  }

 private:
  std::weak_ptr<GLWOrderSummaryViewController> screen_;
};

GLWOrderSummaryViewController::GLWOrderSummaryViewController() = default;

// Removes the screen from the notification centre and stops the UI queue that viewDidLoad created.
GLWOrderSummaryViewController::~GLWOrderSummaryViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (uiQueue_) uiQueue_->stopBlocking();
}

// Needs the screen to be owned by a shared_ptr already; called before that, shared_from_this
// throws std::bad_weak_ptr.
std::shared_ptr<GLWOrderSummaryViewController> GLWOrderSummaryViewController::self() {
  return std::static_pointer_cast<GLWOrderSummaryViewController>(shared_from_this());
}

// The action holds the screen weakly, so a control does not keep the screen alive, and a tap after
// the screen is destroyed does nothing.
platform::ControlAction GLWOrderSummaryViewController::action(const char* name,
                                                              void (GLWOrderSummaryViewController::*method)()) {
  std::weak_ptr<GLWOrderSummaryViewController> weak = self();
  return platform::ControlAction{name, [weak, method] {
                                   if (auto s = weak.lock()) ((*s).*method)();
                                 }};
}

// --- load ---

void GLWOrderSummaryViewController::loadView() {
  // The root view takes the full bounds of the main screen.
  setView(std::make_shared<platform::View>(platform::Screen::main().bounds()));
}

// The order matters. The metrics must be set before buildRows, which reads m_, and the rows must
// exist before buildBottomBar, which measures the totals row and the scroll view. The UI queue
// must exist before the start-up chain, whose failure path enqueues onto it.
void GLWOrderSummaryViewController::viewDidLoad() {
  GLWKitScreen::viewDidLoad();
  view()->setBackgroundColor(platform::Color::whiteColor());
  buildNavigationItems();
  setMetricsForDevice();
  buildRows();
  buildBottomBar();

  paymentOption_ = 0;
  GLWUIUtils::logVersionInfo();
  auto& controller = GLWWidgetController::sharedController();
  if (const auto& tracker = controller.tracker()) tracker->trackEventOnce("SDKStart");
  // Any project id kept from an earlier checkout is cleared.
  controller.setCreatedProjectId(std::nullopt);
  uiQueue_ = std::make_shared<GLWUIQueue>(std::weak_ptr<GLWUIQueueTarget>(self()));
  // The auth object is passed but not read by the method.
  takeActionBasedOnNetworkConnection(controller.auth());
  parserProvinceCityXML();
}

void GLWOrderSummaryViewController::buildNavigationItems() {
  GLWUIUtils::initTitle(tx("ORDER SUMMARY"), navigationItem());
  GLWUIUtils::createLeftCancelNavButtonFor(*this, action("cancelOrder", &GLWOrderSummaryViewController::cancelOrder));
  // A logged-in state of 1 gets the menu button; any other state gets a login button.
  if (GLWAuthUtils::currentLoggedInState() == 1) {
    GLWUIUtils::createRightMenuNavButtonFor(
        *this, action("displayUserOperationSheet", &GLWOrderSummaryViewController::displayUserOperationSheet));
  } else {
    auto button = GLWUIUtils::createRightContinueNavButtonWithTitle(
        tx("Have account?please login"), action("changeAccount", &GLWOrderSummaryViewController::changeAccount));
    navigationItem().setRightBarButtonItem(std::make_shared<platform::BarButtonItem>(button), true);
  }
}

// The values of each row follow the field order of Row. The tablet row is not static because its
// flexible width is 0.65 of the app width: an app width of 1000 gives 650.
void GLWOrderSummaryViewController::setMetricsForDevice() {
  struct Row {
    double gapL, gapT, hCover, vGap, hArrow, origH, coverW, coverH, lineH, arrowW, arrowH, arrowGap, pvH, plH, hType,
        vTwo, placeH, placeL, placeB, fadeH, toolbarH;
    Rect segment;
    double flexible, totalGap;
    Size keyboard;
    double lastToKeyboard;
  };
  const double appWidth = applicationFrameSize().width;
  // 375-point phone, 414-point phone, tablet, other phones.
  static const Row kIphone6{12, 12, 12, 1, 18, 117, 70, 82, 2, 12, 21, 6, 65, 1, 6, 5, 48, 12, 12, 1, 52,
                            Rect::make(7, 11, 153, 34), 141, 6, {375, 305}, 62};
  static const Row kIphone6Plus{13, 10, 13, 1, 19, 130, 78, 91, 2, 13, 23, 7, 71, 1, 7, 5, 53, 13, 13, 1, 57,
                                Rect::make(8, 12, 168, 38), 155, 7, {414, 337}, 69};
  const Row kTablet{13, 10, 13, 1, 19, 130, 78, 91, 2, 13, 23, 7, 71, 1, 7, 5, 53, 13, 10, 1, 57,
                    Rect::make(8, 12, 168, 38), 0.65 * appWidth, 7, {540, 260}, 53};
  static const Row kOther{10, 8, 10, 1, 15, 100, 60, 70, 2, 10, 18, 5, 55, 1, 5, 4, 41, 10, 10, 1, 44,
                          Rect::make(6, 9, 130, 29), 120, 5, {320, 260}, 53};
  // Checked in order: the 375-point phone, the 414-point phone, tablet, then all other devices.
  const Row& r = GLWUIUtils::isIphone6()       ? kIphone6
                 : GLWUIUtils::isIphone6Plus() ? kIphone6Plus
                 : GLWUIUtils::isTablet()      ? kTablet
                                               : kOther;
  m_.gapToLeftEdge = r.gapL;
  m_.gapToTopEdge = r.gapT;
  m_.hCoverToAddressButton = r.hCover;
  m_.vAddressLabelsGap = r.vGap;
  m_.hAddressLabelsToArrow = r.hArrow;
  m_.originalAddressButtonHeight = r.origH;
  m_.coverWidth = r.coverW;
  m_.coverHeight = r.coverH;
  m_.addressLineHeight = r.lineH;
  m_.arrowWidth = r.arrowW;
  m_.arrowHeight = r.arrowH;
  m_.arrowGapToRightEdge = r.arrowGap;
  m_.photoValueButtonHeight = r.pvH;
  m_.photoLineHeight = r.plH;
  m_.hPhotoTypeToLeftEdge = r.hType;
  m_.vPhotoValueTwoLabelsGap = r.vTwo;
  m_.placeOrderButtonHeight = r.placeH;
  m_.placeButtonToLeft = r.placeL;
  m_.placeButtonToViewBottom = r.placeB;
  m_.scrollFadeDividerHeight = r.fadeH;
  m_.toolbarHeight = r.toolbarH;
  m_.segmentedControlFrame = r.segment;
  m_.flexibleSpaceWidth = r.flexible;
  m_.orderTotalToPlaceButtonView = r.totalGap;
  m_.mKeyBoardSize = r.keyboard;
  m_.scrollViewLastViewToKeyboard = r.lastToKeyboard;
  // Tablets use the fixed form size; phones use the screen less the status bar.
  m_.appScreenSize = GLWUIUtils::isTablet() ? Size{kTabletWidth, kTabletHeight} : applicationFrameSize();
  // Without a navigation controller, the bar is taken as the app width by kBarHeight.
  m_.navigationBarSize = navigationController() ? navigationController()->navigationBar().frame().size
                                                : Size{m_.appScreenSize.width, platform::kBarHeight};
}

void GLWOrderSummaryViewController::buildRows() {
  const double appW = m_.appScreenSize.width;
  mainScrollView = add<platform::ScrollView>(
      *view(), Rect::make(0, 0, appW, m_.appScreenSize.height - m_.navigationBarSize.height));
  mainScrollView->setBackgroundColor(platform::Color::whiteColor());
  platform::ScrollView& scroll = *mainScrollView;
  // Rows are inset by gapToLeftEdge on both sides: 375 - 2 x 12 = 351 on the 375-point phone.
  const double rowW = appW - 2 * m_.gapToLeftEdge;
  const double origH = m_.originalAddressButtonHeight;
  auto row = [&](double y, double height) {
    auto v = add<platform::View>(scroll, Rect::make(m_.gapToLeftEdge, y, rowW, height));
    v->setBackgroundColor(platform::Color::whiteColor());
    return v;
  };
  auto button = [&](platform::View& parent, const Rect& frame, const char* name,
                    void (GLWOrderSummaryViewController::*method)()) {
    auto b = platform::Button::buttonWithType(platform::ButtonType::Custom);
    b->setFrame(frame);
    // A null method adds no target, which leaves the totals button inert.
    if (method) b->addTarget(action(name, method), platform::kControlEventTouchUpInside);
    parent.addSubview(b);
    return b;
  };

  // Address row.
  addressView = row(0, origH + m_.addressLineHeight);
  coverImageView =
      imageView(*addressView, "plimboPicture.png",
                Rect::make(0, (origH - m_.coverHeight) / 2, m_.coverWidth, m_.coverHeight));
  coverImageView->layer().setBorderWidth(0.5);
  coverImageView->layer().setBorderColor(platform::Color::rgba(0.2, 0.2, 0.2, 1));
  // Runs once the image view exists, so it has a view to set the cover on.
  setCoverImage();
  const double buttonX = m_.coverWidth + m_.hCoverToAddressButton;
  const double buttonW = rowW - buttonX;
  addressButton = button(*addressView, Rect::make(buttonX, 0, buttonW, origH), "addressButtonClicked",
                         &GLWOrderSummaryViewController::addressButtonClicked);
  nameLabel = label(*addressButton, "", 6);
  // The address, phone and zip labels copy the name label's font and colour.
  for (auto* l : {&addressLabel, &phoneLabel, &zipCodeLabel}) {
    *l = add<platform::Label>(*addressButton, Rect{});
    (*l)->setFont(nameLabel->font());
    (*l)->setTextColor(nameLabel->textColor());
  }
  // The labels take any number of lines and break at characters.
  for (const auto& l : {nameLabel, addressLabel, phoneLabel, zipCodeLabel}) {
    l->setNumberOfLines(0);
    l->setLineBreakMode(platform::LineBreakMode::CharWrap);
  }
  pleaseAddAddressLabel = label(*addressButton, tx("Please add an address"), 4);
  {
    // Leaves room for the arrow. On the 375-point phone the button is 351 - 82 = 269 wide, so the
    // maximum width is 269 - 18 - 12 - 6 = 233.
    const double maxW = buttonW - m_.hAddressLabelsToArrow - m_.arrowWidth - m_.arrowGapToRightEdge;
    const Size fit = pleaseAddAddressLabel->sizeThatFits({maxW, origH});
    pleaseAddAddressLabel->setFrame(
        Rect::make(0, (origH - fit.height) / 2, std::min(fit.width, maxW), fit.height));
  }
  addressArrowImageView = imageView(*addressButton, "icon_arrow_right.png",
                                    Rect::make(buttonW - m_.arrowGapToRightEdge - m_.arrowWidth,
                                               (origH - m_.arrowHeight) / 2, m_.arrowWidth, m_.arrowHeight));
  addressLine = imageView(*addressView, "divider.png", Rect::make(0, origH, rowW, m_.addressLineHeight));

  // The rows under it share their height, columns and arrow place.
  const double pvH = m_.photoValueButtonHeight;
  const double rowH = pvH + m_.photoLineHeight;
  // Two equal columns after the left inset and the arrow space. On the 375-point phone: (351 - 6 -
  // 18 - 12 - 6) / 2 = 154.5.
  const double colW =
      (rowW - m_.hPhotoTypeToLeftEdge - m_.hAddressLabelsToArrow - m_.arrowWidth - m_.arrowGapToRightEdge) / 2;
  const double leftX = m_.hPhotoTypeToLeftEdge, rightX = leftX + colW;
  const Rect arrowFrame =
      Rect::make(rowW - m_.arrowGapToRightEdge - m_.arrowWidth, (pvH - m_.arrowHeight) / 2, m_.arrowWidth,
                 m_.arrowHeight);
  const Rect lineFrame = Rect::make(0, pvH, rowW, m_.photoLineHeight);
  const platform::Color darkGrey = platform::Color::rgba(0.2, 0.2, 0.2, 1);
  const platform::Color green = platform::Color::rgba(66 / 255.0, 165 / 255.0, 71 / 255.0, 1);
  auto grey = [](platform::Label& l) { GLWUIUtils::formatLabelTextColor(l, 0); };
  auto rightAligned = [](platform::Label& l) { l.setTextAlignment(platform::TextAlignment::Right); };

  // Product row.
  photoValueView = row(bottomOf(*addressView), rowH);
  photoValueButton = button(*photoValueView, Rect::make(0, 0, rowW, pvH), "photoValueButtonClicked",
                            &GLWOrderSummaryViewController::photoValueButtonClicked);
  photoType = label(*photoValueButton, tx("Photo size: 4X6"), 3);
  photoType->setTextColor(darkGrey);
  photoType->setNumberOfLines(2);
  quantitySummaryLabel = label(*photoValueButton, "--", 3);
  quantitySummaryLabel->setFont(photoType->font());
  grey(*quantitySummaryLabel);
  discountLabel = label(*photoValueButton, "--", 4);
  discountLabel->setTextColor(green);
  quantityLabel = label(*photoValueButton, GLWFillFormat(tx("QTY: %d"), {"1"}), 3);
  quantityLabel->setFont(photoType->font());
  photoPriceLabel = label(*photoValueButton, "--", 6);
  photoPriceLabel->setTextColor(quantitySummaryLabel->textColor());
  discountPriceLabel = label(*photoValueButton, "--", 6);
  discountPriceLabel->setFont(photoPriceLabel->font());
  discountPriceLabel->setTextColor(green);
  for (const auto& l : {photoType, quantitySummaryLabel, discountLabel}) fitHeight(*l, colW);
  for (const auto& l : {quantityLabel, photoPriceLabel, discountPriceLabel}) {
    fitHeight(*l, colW);
    rightAligned(*l);
  }
  // The space left after the three left labels is split into three gaps: above the first label and
  // between each pair. Nothing is left below the last label.
  m_.vPhotoValueThreeLabelsGap = (pvH - photoType->frame().size.height - quantitySummaryLabel->frame().size.height -
                                  discountLabel->frame().size.height) /
                                 3;
  {
    double y = m_.vPhotoValueThreeLabelsGap;
    const std::pair<platform::Label*, platform::Label*> lines[] = {{photoType.get(), quantityLabel.get()},
                                                                   {quantitySummaryLabel.get(), photoPriceLabel.get()},
                                                                   {discountLabel.get(), discountPriceLabel.get()}};
    for (const auto& [left, right] : lines) {
      place(*left, leftX, y);
      place(*right, rightX, y);
      // Each right label shares the top of its left label; the next line starts below the left
      // label.
      y = bottomOf(*left) + m_.vPhotoValueThreeLabelsGap;
    }
  }
  photoValueArrowImageView = imageView(*photoValueButton, "icon_arrow_right.png", arrowFrame);
  photoValueLine = imageView(*photoValueView, "divider.png", lineFrame);

  // A row with a title and a line under it (shipping, payment method).
  auto titledRow = [&](const std::string& title, const char* name, void (GLWOrderSummaryViewController::*method)(),
                       std::shared_ptr<platform::View>& rowView, std::shared_ptr<platform::Button>& rowButton,
                       std::shared_ptr<platform::Label>& titleLabel, std::shared_ptr<platform::Label>& lineLabel,
                       std::shared_ptr<platform::ImageView>& arrow, std::shared_ptr<platform::ImageView>& line,
                       double y) {
    rowView = row(y, rowH);
    rowButton = button(*rowView, Rect::make(0, 0, rowW, pvH), name, method);
    titleLabel = label(*rowButton, title, 3);
    titleLabel->setTextColor(darkGrey);
    fitHeight(*titleLabel, 2 * colW);
    place(*titleLabel, leftX, m_.gapToTopEdge);
    // The label is sized with a sample text and then shows "--", so its height fits a real method
    // name.
    lineLabel = label(*rowButton, "标准", 6);
    grey(*lineLabel);
    fitHeight(*lineLabel, colW);
    lineLabel->setText("--");
    place(*lineLabel, leftX, bottomOf(*titleLabel) + m_.vPhotoValueTwoLabelsGap);
    arrow = imageView(*rowButton, "icon_arrow_right.png", arrowFrame);
    line = imageView(*rowView, "divider.png", lineFrame);
  };
  titledRow(tx("SHIPPING & HANDLING:"), "shippingButtonClicked", &GLWOrderSummaryViewController::shippingButtonClicked,
            shippingView, shippingButton, shippingTitle, shippingMethodLabel, shippingArrowImageView, shippingLine,
            bottomOf(*photoValueView));
  shippingPriceLabel = label(*shippingButton, "--", 6);
  grey(*shippingPriceLabel);
  fitHeight(*shippingPriceLabel, colW);
  rightAligned(*shippingPriceLabel);
  // The shipping price is centred vertically in the row.
  place(*shippingPriceLabel, rightX, (pvH - shippingPriceLabel->frame().size.height) / 2);

  titledRow(tx("Your way of payment is:"), "payMethodButtonClicked",
            &GLWOrderSummaryViewController::payMethodButtonClicked, payMethodView, payMethodButton, payMethodTitle,
            payMethodLabel, payMethodArrowImageView, payMethodLine, bottomOf(*shippingView));

  // Promotion-code row.
  couponCodeView = row(bottomOf(*payMethodView), rowH);
  couponCodeButton = button(*couponCodeView, Rect::make(0, 0, rowW, pvH), "couponCodeButtonClicked",
                            &GLWOrderSummaryViewController::couponCodeButtonClicked);
  couponCodeTitle = label(*couponCodeButton, tx("ENTER PROMOTION CODE"), 3);
  couponCodeTitle->setTextColor(darkGrey);
  fitHeight(*couponCodeTitle, 2 * colW);
  // The title is centred vertically in the row.
  place(*couponCodeTitle, leftX, (pvH - couponCodeTitle->frame().size.height) / 2);
  // The label and text field take the title's frame and start hidden.
  couponCodeLabel = label(*couponCodeButton, "", 3);
  couponCodeLabel->setFrame(couponCodeTitle->frame());
  couponCodeLabel->setHidden(true);
  couponCodeText = add<platform::TextField>(*couponCodeButton, couponCodeTitle->frame());
  couponCodeText->setHidden(true);
  couponCodeText->setBorderStyle(platform::TextBorderStyle::None);
  couponCodeText->setPlaceholder(tx("ENTER PROMOTION CODE"));
  couponCodeText->setAutocapitalizationType(platform::AutocapitalizationType::AllCharacters);
  couponCodeText->setReturnKeyType(platform::ReturnKeyType::Go);
  couponCodeText->setContentVerticalAlignment(platform::ContentVerticalAlignment::Center);
  couponCodeText->setFont(couponCodeTitle->font());
  couponCodeText->setDelegate(std::weak_ptr<platform::TextFieldDelegate>(self()));
  // The Go key ends editing and runs updateCouponCode, the same action as the toolbar's Done
  // button.
  couponCodeText->addTarget(action("updateCouponCode", &GLWOrderSummaryViewController::updateCouponCode),
                            platform::kControlEventEditingDidEndOnExit);
  {
    // On tablets the toolbar spans the full screen width, not the 540-point form.
    const double toolbarW = GLWUIUtils::isTablet() ? applicationFrameSize().width : appW;
    keyboardToolbar = std::make_shared<platform::Toolbar>(Rect::make(0, 0, toolbarW, m_.toolbarHeight));
    prevNextControl = std::make_shared<platform::SegmentedControl>(
        std::vector<std::string>{tx("previous"), tx("next")});
    // The previous/next control is momentary, so it shows no lasting selection, and it starts
    // hidden.
    prevNextControl->setMomentary(true);
    prevNextControl->setFrame(m_.segmentedControlFrame);
    prevNextControl->setHidden(true);
    // The fixed space before the done button.
    auto space = std::make_shared<platform::View>(Rect::make(0, 0, m_.flexibleSpaceWidth, 1));
    keyboardDoneItem = std::make_shared<platform::BarButtonItem>(
        tx("Done"), platform::BarButtonItemStyle::Done,
        action("updateCouponCode", &GLWOrderSummaryViewController::updateCouponCode));
    GLWUIUtils::formatDoneButtonOnKeyboardToolBar(*keyboardDoneItem);
    keyboardToolbar->setItems({std::make_shared<platform::BarButtonItem>(prevNextControl),
                               std::make_shared<platform::BarButtonItem>(space), keyboardDoneItem});
    GLWUIUtils::styleKeyboardToolBar(*keyboardToolbar);
    couponCodeText->setInputAccessoryView(keyboardToolbar);
  }
  couponCodePriceLabel = label(*couponCodeButton, "", 6);
  couponCodePriceLabel->setFrame(Rect::make(rightX, 0, colW, pvH));
  rightAligned(*couponCodePriceLabel);
  couponCodeArrowImageView = imageView(*couponCodeButton, "icon_arrow_right.png", arrowFrame);
  couponCodeLine = imageView(*couponCodeView, "divider.png", lineFrame);

  // Totals row.
  orderTotalView = row(bottomOf(*couponCodeView), rowH);
  // The totals row has no action.
  orderTotalButton = button(*orderTotalView, Rect::make(0, 0, rowW, pvH), "", nullptr);
  taxTitle = label(*orderTotalButton, tx("TAX:"), 3);
  taxLabel = label(*orderTotalButton, "--", 6);
  orderTotalTitle = label(*orderTotalButton, tx("ORDER TOTAL:"), 3);
  orderTotalLabel = label(*orderTotalButton, "--", 6);
  for (const auto& l : {taxTitle, orderTotalTitle}) {
    l->setTextColor(darkGrey);
    fitHeight(*l, colW);
  }
  for (const auto& l : {taxLabel, orderTotalLabel}) {
    fitHeight(*l, colW);
    rightAligned(*l);
  }
  {
    // The space left after the two labels is split into three, so a gap remains below the total as
    // well.
    const double gap = (pvH - taxTitle->frame().size.height - orderTotalTitle->frame().size.height) / 3;
    place(*taxTitle, leftX, gap);
    place(*taxLabel, rightX, gap);
    place(*orderTotalTitle, leftX, bottomOf(*taxTitle) + gap);
    place(*orderTotalLabel, rightX, bottomOf(*taxTitle) + gap);
  }
  orderTotalLine = imageView(*orderTotalView, "divider.png", lineFrame);
}

// The bar's height is the button plus a margin above and below it plus the fade divider: 48 + 2 x
// 12 + 1 = 73 on the 375-point phone. The bar lies over the foot of the scroll view.
void GLWOrderSummaryViewController::buildBottomBar() {
  const Rect totals = orderTotalView->frame();
  const double barH = m_.placeOrderButtonHeight + 2 * m_.placeButtonToViewBottom + m_.scrollFadeDividerHeight;
  placeOrderButtonView = add<platform::View>(
      *view(), Rect::make(totals.origin.x, bottomOf(*mainScrollView) - barH, totals.size.width, barH));
  // 70% white, so rows scrolled under the bar stay faintly visible.
  placeOrderButtonView->setBackgroundColor(platform::Color::rgba(1, 1, 1, 0.7));
  imageView(*placeOrderButtonView, "scroll_fade_divider.png",
            Rect::make(0, 0, totals.size.width, m_.scrollFadeDividerHeight));
  placeOrderButton = platform::Button::buttonWithType(platform::ButtonType::Custom);
  placeOrderButton->setFrame(Rect::make(m_.placeButtonToLeft, m_.scrollFadeDividerHeight + m_.placeButtonToViewBottom,
                                        totals.size.width - 2 * m_.placeButtonToLeft, m_.placeOrderButtonHeight));
  placeOrderButton->setTitle(tx("PLACE ORDER"), platform::kControlStateNormal);
  GLWUIUtils::skinButton(*placeOrderButton, "Primary");
  placeOrderButton->layer().setBorderColor(platform::Color::clearColor());
  GLWUIUtils::enableButton(*placeOrderButton, true);
  placeOrderButton->addTarget(action("placeOrder", &GLWOrderSummaryViewController::placeOrder),
                              platform::kControlEventTouchUpInside);
  placeOrderButtonView->addSubview(placeOrderButton);

  // The content runs past the totals row by the bar's height plus a gap, so the last row can
  // scroll clear of the bar.
  mainScrollView->setContentSize(
      {mainScrollView->frame().size.width, bottomOf(*orderTotalView) + m_.orderTotalToPlaceButtonView + barH});
}

// --- appearance ---

void GLWOrderSummaryViewController::viewDidLayoutSubviews() {
  GLWKitScreen::viewDidLayoutSubviews();
  if (!mainScrollView || !placeOrderButtonView) return;
  // The bar's frame is final only once the navigation controller has laid
  // it out, which comes before its children's layout.
  // Until the view lies in the navigation controller's view there is no bar
  // to measure against.
  double top = 0;
  if (auto* nav = navigationController()) {
    if (view()->superview() != nav->view().get()) return;
    if (!nav->isNavigationBarHidden()) {
      const platform::NavigationBar& bar = nav->navigationBar();
      // The bar's bottom edge is converted into this view's coordinates and clamped at 0.
      top = std::max(0.0, bar.convertPointToView({0, bar.bounds().height()}, view().get()).y);
    }
  }
  Rect scroll = mainScrollView->frame();
  scroll.origin.y = top;
  scroll.size.height = std::max(0.0, view()->bounds().height() - top);
  // Frames are written only when they differ. The bar is kept flush with the scroll view's new
  // bottom.
  if (scroll != mainScrollView->frame()) mainScrollView->setFrame(scroll);
  Rect bar = placeOrderButtonView->frame();
  bar.origin.y = bottomOf(*mainScrollView) - bar.size.height;
  if (bar != placeOrderButtonView->frame()) placeOrderButtonView->setFrame(bar);
}

void GLWOrderSummaryViewController::viewDidAppear(bool animated) {
  GLWKitScreen::viewDidAppear(animated);
  // Keyboard watching starts once per appearance; viewDidDisappear stops it, so the next
  // appearance starts it again.
  if (keyboard_.isWatching()) return;
  std::weak_ptr<GLWOrderSummaryViewController> weak = self();
  keyboard_.start({.willShow = platform::bindWeak(weak, &GLWOrderSummaryViewController::keyboardWillShow),
                   .didShow = platform::bindWeak(weak, &GLWOrderSummaryViewController::keyboardDidShow),
                   .willHide = platform::bindWeak(weak, &GLWOrderSummaryViewController::keyboardWillHide)});
}

void GLWOrderSummaryViewController::viewDidDisappear(bool animated) {
  GLWKitScreen::viewDidDisappear(animated);
  keyboard_.stop();
}

void GLWOrderSummaryViewController::didReceiveMemoryWarning() { GLWKitScreen::didReceiveMemoryWarning(); }

// --- start-up chain ---

bool GLWOrderSummaryViewController::takeActionBasedOnNetworkConnection(const std::shared_ptr<GLWAuthentication>&) {
  // With no network the alert is shown, false is returned and no task starts.
  if (platform::NetworkMonitor::shared().status() == platform::NetworkStatus::NotReachable) {
    GLWUIUtils::showModalAlertWithTitle(tx("Network Connection"),
                                        tx("No Network Connection. Please connect to Wi-fi or Wireless Data Provider"),
                                        tx("Close"), std::nullopt, std::weak_ptr<platform::AlertViewDelegate>(self()));
    return false;
  }
  auto& controller = GLWWidgetController::sharedController();
  // A spec held by the controller skips the spec task.
  if (const auto& spec = controller.projectSpec()) {
    doEverythingElse(spec);
    return true;
  }
  GLWSpinner::startActivityIndicator(*this);
  enableControls(false);
  const auto& project = controller.project();
  // Without a project, the spec is asked for with the id -1.
  startProjectSpecTask(project ? project->getMrchId() : -1);
  return true;
}

void GLWOrderSummaryViewController::startProjectSpecTask(std::int64_t mrchId) {
  // The listener is made once and shared by every task of the chain.
  if (!listener_) listener_ = std::make_shared<GLWOrderSummaryListener>(self());
  std::make_shared<GLWProjectSpecTask>(GLWWidgetController::sharedController().auth(), mrchId, listener_)->start();
}

void GLWOrderSummaryViewController::projectSpecSucceededWithData(const std::shared_ptr<GLWProjectSpec>& spec) {
  GLWWidgetController::sharedController().setProjectSpec(spec);
  doEverythingElse(spec);
}

// Stops the spinner and sends the alert through the UI queue; without a queue no alert is shown.
void GLWOrderSummaryViewController::projectSpecFailedWithError(const platform::Error& error) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  if (uiQueue_)
    uiQueue_->enqueueWithSelector(kInitializationFailed, platform::Value::object(std::make_shared<platform::Error>(error)));
}

void GLWOrderSummaryViewController::doEverythingElse(const std::shared_ptr<GLWProjectSpec>&) { startRemainingTasks(); }

// Each of app info, price and shipping options is fetched only when the controller lacks it. Held
// app info is passed on at once instead of being fetched.
void GLWOrderSummaryViewController::startRemainingTasks() {
  auto& controller = GLWWidgetController::sharedController();
  if (!listener_) listener_ = std::make_shared<GLWOrderSummaryListener>(self());
  const auto& project = controller.project();
  const std::int64_t mrchId = project ? project->getMrchId() : -1;
  std::vector<std::shared_ptr<GLWTask>> tasks;
  if (const auto& info = controller.appInfo()) {
    appInfoSucceededWithData(info);
  } else {
    const auto& auth = controller.auth();
    tasks.push_back(std::make_shared<GLWAppInfoTask>(auth, auth ? auth->appKey() : std::nullopt, listener_));
  }
  if (!controller.priceInfo()) tasks.push_back(std::make_shared<GLWMrchPriceTask>(controller.auth(), mrchId, listener_));
  if (!controller.shippingOptions()) {
    shippingWrapper_ = std::make_shared<GLWShippingOptionsWrapper>(listener_);
    // The wrapper may build no task, and then nothing is counted for shipping.
    if (auto task = shippingWrapper_->buildShippingOptionTask()) tasks.push_back(task);
  }
  // The starter: the count covers exactly the tasks started.
  numAPICallsMade_ = static_cast<std::int32_t>(tasks.size());
  if (tasks.empty()) {
    // Everything is held already: nothing to wait for.
    remainingTasksCompleted();
    return;
  }
  for (const auto& task : tasks) task->start();
}

// Once the count reaches 0, further calls are ignored. With three tasks started, the third reply,
// whether a success or a failure, finishes the chain.
void GLWOrderSummaryViewController::countDown() {
  if (numAPICallsMade_ <= 0) return;
  if (--numAPICallsMade_ == 0) remainingTasksCompleted();
}

void GLWOrderSummaryViewController::appInfoSucceededWithData(const std::shared_ptr<GLWAppInfo>& info) {
  GLWWidgetController::sharedController().setAppInfo(info);
  countDown();
}

// A failure counts the same as a success, so the chain finishes without the data.
void GLWOrderSummaryViewController::appInfoFailedWithError(const platform::Error&) { countDown(); }

void GLWOrderSummaryViewController::mrchPriceSucceededWithData(const std::shared_ptr<GLWMrchPrice>& price) {
  GLWWidgetController::sharedController().setPriceInfo(price);
  countDown();
}

void GLWOrderSummaryViewController::mrchPriceFailedWithError(const platform::Error&) { countDown(); }

void GLWOrderSummaryViewController::shippingOptionsWrapperSucceededWithData(
    const std::shared_ptr<GLWShippingOptions>& options) {
  auto& controller = GLWWidgetController::sharedController();
  controller.setShippingOptions(options);
  // New shipping options clear the delivery address and store; readFromCache then restores any
  // saved ones.
  controller.setOrderAddress(nullptr);
  controller.setRetailStore(nullptr);
  readFromCache();
  countDown();
}

void GLWOrderSummaryViewController::shippingOptionsWrapperFailedWithError(const platform::Error&) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  countDown();
}

// Each of the three saved entries is applied only when present; a null entry leaves the
// controller's value as it is.
void GLWOrderSummaryViewController::readFromCache() {
  auto& controller = GLWWidgetController::sharedController();
  const platform::Value store = controller.objectForKey(kGLWRetailStoreKey);
  if (!store.isNull()) controller.setRetailStore(GLWRetailStore::retailStoreFromJSON(store, nullptr));
  const platform::Value mine = controller.objectForKey(kGLWMyAddressKey);
  if (!mine.isNull()) controller.setOrderAddress(GLWAddressBook::addressFromJSON(mine, nullptr));
  const platform::Value giver = controller.objectForKey(kGLWReturnAddressKey);
  if (!giver.isNull()) controller.setReturnAddress(GLWAddressBook::addressFromJSON(giver, nullptr));
}

void GLWOrderSummaryViewController::remainingTasksCompleted() {
  auto& controller = GLWWidgetController::sharedController();
  const auto& project = controller.project();
  if (project) {
    // The id is narrowed to 32 bits for the lookup.
    auto info = GLWAppInfoUtils::getMrchInfoForMrchId(static_cast<std::int32_t>(project->getMrchId()));
    if (project->productInfo()) {
      platform::OptionalError error;
      // An error while adding product info shows the start-up alert, but the chain goes on.
      if (!controller.productInfoUtil()->addProductInfoFromProject(*project, &error) && error)
        initializationFailed(*error);
    }
    if (info) {
      // The description and comment are filled from the merchandise info only when the project
      // lacks them.
      if (!project->productDescription()) project->setProductDescription(info->shortDescription);
      if (!project->productComment()) project->setProductComment(info->mrchDescription);
    }
  }
  // Each next step is recorded in order even when restsAfterStartUp holds it back, so the steps
  // can be checked without running them.
  handOvers_.push_back("updateDeliveryChoiceView");
  if (!restsAfterStartUp) updateDeliveryChoiceView();
  handOvers_.push_back("onGetContacts");
  if (!restsAfterStartUp) onGetContacts();
}

void GLWOrderSummaryViewController::setRestsAfterStartUpForTesting(bool rests) { restsAfterStartUp = rests; }
bool GLWOrderSummaryViewController::restsAfterStartUpForTesting() { return restsAfterStartUp; }

void GLWOrderSummaryViewController::initializationFailed(const platform::Error& error) {
  const auto [title, message] = startupAlertTexts(error.code);
  GLWUIUtils::showModalAlertWithTitle(tx(title), tx(message), tx("Close"), std::nullopt,
                                      std::weak_ptr<platform::AlertViewDelegate>(self()));
}

// --- controls, closing, alerts ---

void GLWOrderSummaryViewController::enableControls(bool enabled) {
  // Buttons not built yet are skipped.
  for (const auto& b : {addressButton, photoValueButton, shippingButton, payMethodButton, couponCodeButton})
    if (b) b->setEnabled(enabled);
  if (placeOrderButton) GLWUIUtils::enableButton(*placeOrderButton, enabled);
  if (auto left = navigationItem().leftBarButtonItem()) left->setEnabled(enabled);
  if (auto right = navigationItem().rightBarButtonItem()) right->setEnabled(enabled);
}

bool GLWOrderSummaryViewController::respondsTo(std::string_view selector) const {
  return selector == kInitializationFailed || selector == kOrderUpdated || selector == kHandleError;
}

void GLWOrderSummaryViewController::perform(std::string_view selector, const platform::Value& first,
                                            const platform::Value&) {
  // A value without an error is given the fallback error. orderUpdated receives whatever order the
  // value holds, which may be null.
  if (selector == kInitializationFailed) initializationFailed(*errorOf(first));
  if (selector == kHandleError) handleError(*errorOf(first));
  if (selector == kOrderUpdated) orderUpdated(first.object<GLWOrder>());
}

// --- cash on delivery ---

void GLWOrderSummaryViewController::parserProvinceCityXML() {
  // Resets the cash-on-delivery flag and reads the province and city list that judgeIsCodSupported
  // searches.
  mIsCod_ = false;
  states_ = GLWProvinceCityList::read();
}

void GLWOrderSummaryViewController::judgeIsCodSupported(const GLWAddressBook* contact) {
  // The flag is cleared first, so a missing contact, a missing address or a blank place leaves it
  // false.
  isCodSupported_ = false;
  if (!contact || !contact->address) return;
  const GLWText& province = contact->address->province;
  const GLWText& city = contact->address->city;
  // A name that is absent or made only of spaces counts as blank.
  auto blank = [](const GLWText& t) { return !t || platform::replacingOccurrences(*t, " ", "").empty(); };
  if (blank(province) || blank(city)) return;
  for (const auto& state : states_) {
    // A state is used only when its name is text equal to the province.
    if (state["name"].stringValue() != *province || !state["name"].isText()) continue;
    for (const auto& entry : state["cities"].list()) {
      // The flag is set from each entry that is not text itself but whose name is text equal to
      // the city; when several entries match, the last one decides.
      if (!entry.isText() && entry["name"].isText() && entry["name"].text() == *city)
        isCodSupported_ = GLWProvinceCityList::isCashOnDeliveryOffered(entry.dict());
    }
  }
}
