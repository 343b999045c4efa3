/*
 * Builds and drives the order error screen: loadView stacks a rounded panel of labels and buttons
 * from top to bottom, and viewDidLoad fills in their texts, wires up the buttons and shows the
 * support row only after repeated failures. Button actions capture the screen weakly and call
 * retryOrder, cancelOrder or contactGlimpera. The first two hand the work to the held image upload
 * wrapper, and the last opens a mail composer or an alert. parseUserErrorData copies the kit's
 * last order error into the fields that contactGlimpera reads. It runs only when the support row
 * is shown, so otherwise those fields stay empty and the mail uses its defaults.
 */
#include "print/screens/GLWOrderErrorController.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/image/named_images.h"
#include "platform/text/string_ops.h"
#include "platform/ui/bars.h"
#include "platform/ui/screen.h"
#include "print/GLWTracker.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "service/Core/Env/QMEnvConfig.h"

namespace {

using platform::Rect;

constexpr platform::LogCategory kLog{"print-kit"};

// Every visible string on this screen goes through this lookup, so the literals passed to tx below
// are keys into the kit's text table.
std::string tx(const std::string& key) { return GLWUIUtils::text(key); }

// Creates a view of type T with the given frame, attaches it to parent and returns the pointer so
// the caller can keep it as a member.
template <typename T>
std::shared_ptr<T> add(platform::View& parent, const Rect& frame) {
  auto view = std::make_shared<T>(frame);
  parent.addSubview(view);
  return view;
}

// The context's text under `key`, when it holds one.
std::optional<std::string> contextText(const platform::Value& context, const char* key) {
  const platform::Value* value = context.find(key);
  // A key whose value is not text counts as absent, so the caller falls back to its default text.
  if (value && value->isText()) return value->text();
  return std::nullopt;
}

}  // namespace

GLWOrderErrorController::GLWOrderErrorController(std::optional<std::string> layoutName, platform::Value context)
    : GLWKitScreen(std::move(layoutName), std::move(context)) {
  navigationItem().setHidesBackButton(true);
  GLWUIUtils::initTitle(tx("Please try again"), navigationItem());
}

std::shared_ptr<GLWOrderErrorController> GLWOrderErrorController::withErrorInfo(std::optional<std::string> layoutName,
                                                                               platform::Dict errorInfo) {
  // The context is empty, so the sorry and retry texts take their defaults; errorInfo is only
  // stored and is read back solely through userErrorData.
  auto screen = std::make_shared<GLWOrderErrorController>(std::move(layoutName), platform::Value());
  screen->userErrorData_ = std::move(errorInfo);
  return screen;
}

void GLWOrderErrorController::loadView() {
  const bool tablet = GLWUIUtils::isTablet();
  const Rect bounds = platform::Screen::main().bounds();
  // On a tablet the root is a fixed 540 by 620 area instead of the full screen bounds.
  const double width = tablet ? 540 : bounds.size.width;
  const double height = tablet ? 620 : bounds.size.height;
  // Button height follows the device checks: 53 when isIphone6Plus holds, 48 for isIphone6 or a
  // tablet, and 41 otherwise.
  const double buttonH = GLWUIUtils::isIphone6Plus() ? 53 : (GLWUIUtils::isIphone6() || tablet ? 48 : 41);
  auto root = std::make_shared<platform::View>(Rect::make(0, 0, width, height));
  root->setBackgroundColor(platform::Color::white(0.93));
  // The panel keeps a 10-point margin on each side of the root, and its content keeps another 10
  // inside; on a 375-wide screen panelW is 355 and w is 335.
  const double panelW = width - 20;
  const double w = panelW - 20;
  // Height 0 for now: the panel's height is known only after the rows below are stacked, and it is
  // set at the end.
  roundedView = add<platform::View>(*root, Rect::make(10, 20, panelW, 0));
  roundedView->setBackgroundColor(platform::Color::whiteColor());
  roundedView->layer().setCornerRadius(8);
  auto& panel = *roundedView;
  // y is the running top of the next row inside the panel; each step adds the row's height plus
  // its gap.
  double y = 15;
  sorryMessageLabel = add<platform::Label>(panel, Rect::make(10, y, w, 50));
  y += 55;
  retryOrderLabel = add<platform::Label>(panel, Rect::make(10, y, w, 40));
  y += 50;
  retryButton = add<platform::Button>(panel, Rect::make(10, y, w, buttonH));
  y += buttonH + 10;
  cancelButton = add<platform::Button>(panel, Rect::make(10, y, w, buttonH));
  y += buttonH + 15;
  dividerImageView = add<platform::ImageView>(panel, Rect::make(10, y, w, 1));
  y += 11;
  contactGlimperaButton = add<platform::Button>(panel, Rect::make(10, y, w, buttonH));
  y += buttonH + 10;
  // The caption and the id share one row at half width each; viewDidLoad later resizes them to fit
  // the caption's text.
  glimperaErrorIDLabel = add<platform::Label>(panel, Rect::make(10, y, w / 2, 21));
  glimperaErrorID = add<platform::Label>(panel, Rect::make(10 + w / 2, y, w / 2, 21));
  y += 31;
  // With buttonH 41 the rows end at 15+55+50+51+56+11+51+31 = 320, so the panel is 320 high.
  panel.setFrame(Rect::make(10, 20, panelW, y));
  setView(root);
}

void GLWOrderErrorController::viewDidLoad() {
  GLWKitScreen::viewDidLoad();
  auto& kit = GLWWidgetController::sharedController();
  // The screen view is always tracked; the OrderError event with the consecutive error count is
  // sent only when the kit has a tracker.
  GLWTrackingHelper::trackOrderErrorScreen();
  if (const auto& tracker = kit.tracker()) {
    platform::Dict props;
    GLWTrackingHelper::addProperty(props, "ConsecutiveOrderError", std::to_string(kit.consecutiveOrderErrors()));
    tracker->trackEvent("OrderError", props);
  }

  const auto& order = kit.serverOrder();
  // With no server order or no order id the number is empty, and the default sorry text is just
  // the two texts run together.
  const std::string number = order && order->orderId ? GLWOrderNumber(*order->orderId) : std::string();
  // A context sorryText wins and is shown in capitals; the default text is not uppercased.
  if (auto sorry = contextText(context_, "sorryText"))
    sorryMessageLabel->setText(platform::uppercaseString(*sorry));
  else
    sorryMessageLabel->setText(tx("Order") + number + tx("Order Failed"));
  sorryMessageLabel->setNumberOfLines(2);
  GLWUIUtils::formatText(*sorryMessageLabel, 8);

  retryOrderLabel->setText(contextText(context_, "retryText").value_or(tx("Please try again.")));
  retryOrderLabel->setNumberOfLines(2);
  GLWUIUtils::formatText(*retryOrderLabel, 4);

  // The actions hold the screen weakly so the ones stored in its own buttons do not keep it alive;
  // a tap after the screen is gone does nothing.
  std::weak_ptr<GLWOrderErrorController> weak =
      std::static_pointer_cast<GLWOrderErrorController>(shared_from_this());
  auto act = [weak](const char* name, void (GLWOrderErrorController::*method)()) {
    return platform::ControlAction{name, [weak, method] {
                                     if (auto s = weak.lock()) ((*s).*method)();
                                   }};
  };
  retryButton->setTitle(tx("Try again"), platform::kControlStateNormal);
  GLWUIUtils::skinButton(*retryButton, "Primary");
  retryButton->addTarget(act("retryOrder", &GLWOrderErrorController::retryOrder), platform::kControlEventTouchUpInside);
  cancelButton->setTitle(tx("Cancel Order"), platform::kControlStateNormal);
  GLWUIUtils::skinButton(*cancelButton, "Negative");
  cancelButton->addTarget(act("cancelOrder", &GLWOrderErrorController::cancelOrder),
                          platform::kControlEventTouchUpInside);
  contactGlimperaButton->setTitle(tx("CONTACT GLIMPERA"), platform::kControlStateNormal);
  GLWUIUtils::skinButton(*contactGlimperaButton, "Primary");
  contactGlimperaButton->addTarget(act("contactGlimpera:", &GLWOrderErrorController::contactGlimpera),
                                   platform::kControlEventTouchUpInside);
  dividerImageView->setImage(platform::imageNamed("divider.png"));

  glimperaErrorIDLabel->setText(tx("Glimpera error id:"));
  GLWUIUtils::formatText(*glimperaErrorIDLabel, 4);
  GLWUIUtils::formatText(*glimperaErrorID, 4);
  {
    // The caption as wide as its text; the id takes the rest of the row.
    const Rect row = Rect::make(glimperaErrorIDLabel->frame().origin.x, glimperaErrorIDLabel->frame().origin.y,
                                roundedView->frame().size.width - 20, glimperaErrorIDLabel->frame().size.height);
    // The caption keeps its natural width up to 70% of the row; on a 315-wide row, a caption
    // measuring 250 is cut to 220.5, and the id gets 315 - 220.5 - 5 = 89.5.
    const double captionW = std::min(glimperaErrorIDLabel->sizeThatFits({0, 0}).width, row.size.width * 0.7);
    glimperaErrorIDLabel->setFrame(Rect::make(row.origin.x, row.origin.y, captionW, row.size.height));
    glimperaErrorID->setFrame(
        Rect::make(row.origin.x + captionW + 5, row.origin.y, row.size.width - captionW - 5, row.size.height));
  }
  // This runs before any id text is set; the id text arrives only below, when the support row is
  // shown.
  GLWUIUtils::makeLabelTextFit(*glimperaErrorID);

  // The support row appears from the third consecutive failure on; below that, all four of its
  // views are hidden and the error record is not read.
  const bool supportShown = kit.consecutiveOrderErrors() >= 3;
  for (platform::View* v : {static_cast<platform::View*>(contactGlimperaButton.get()),
                            static_cast<platform::View*>(dividerImageView.get()),
                            static_cast<platform::View*>(glimperaErrorIDLabel.get()),
                            static_cast<platform::View*>(glimperaErrorID.get())})
    v->setHidden(!supportShown);
  if (supportShown) {
    parseUserErrorData();
    glimperaErrorID->setText(errorID_.value_or("-1"));
  }
}

void GLWOrderErrorController::parseUserErrorData() {
  // Each field is overwritten, with nullopt when the kit has no error, so values from an earlier
  // call do not linger.
  const auto& error = GLWWidgetController::sharedController().orderError();
  userName_ = error ? error->userName : std::nullopt;
  errorID_ = error ? error->errorID : std::nullopt;
  errorCause_ = error ? error->errorCause : std::nullopt;
}

void GLWOrderErrorController::retryOrder() {
  // This screen and the order stay alive through the pop, which lets the
  // stack drop the screen.
  auto self = shared_from_this();
  // The wrapper is copied before the pop so that the retry call does not read a member of a screen
  // the pop may have released.
  auto wrapper = imageUploadWrapper_;
  GLWWidgetController::sharedController().popTopViewController();
  if (wrapper) wrapper->retryOrder();
}

void GLWOrderErrorController::cancelOrder() {
  // Holds a strong reference to the screen for the duration of the cancel call, as retryOrder
  // does.
  auto self = shared_from_this();
  if (auto wrapper = imageUploadWrapper_) wrapper->cancelOrder();
}

void GLWOrderErrorController::enableControls(bool enabled) {
  if (retryButton) GLWUIUtils::enableButton(*retryButton, enabled);
  if (cancelButton) GLWUIUtils::enableButton(*cancelButton, enabled);
}

void GLWOrderErrorController::saveOrderSucceededWithData(const platform::Value&) {
  // On success the buttons are restored and the whole widget closes; on failure only the spinner
  // and buttons are restored, leaving the user on this screen.
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enableControls(true);
  GLWWidgetController::sharedController().closeWidget();
}

void GLWOrderErrorController::saveOrderFailedWithError(const platform::Error&) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enableControls(true);
}

std::string GLWOrderErrorController::supportMailAddress() {
  const platform::Value address = QMEnvConfig::defaultConfig()->currentEnvValueForKey("print_kit.support_mail");
  // A configured value that is not text, or is empty, falls back to kGLWDefaultSupportMail.
  if (address.isText() && !address.text().empty()) return address.text();
  return kGLWDefaultSupportMail;
}

void GLWOrderErrorController::contactGlimpera() {
  // Each missing field gets a default so the mail and the alert always carry all three parts;
  // userName falls back to an empty string.
  const std::string errorID = errorID_.value_or("-1");
  const std::string cause = errorCause_.value_or(tx("Order processing error"));
  const std::string userName = userName_.value_or("");
  const std::string address = supportMailAddress();
  if (platform::MailComposeViewController::canSendMail()) {
    auto composer = std::make_shared<platform::MailComposeViewController>();
    // The screen becomes the composer's delegate so that mailComposeControllerDidFinishWithResult
    // can dismiss it.
    composer->setMailComposeDelegate(std::static_pointer_cast<GLWOrderErrorController>(shared_from_this()));
    composer->setToRecipients({address});
    composer->setSubject(tx("SDKERR:error report"));
    // GLWFillFormat fills the %@ placeholders in order: user name, error id, then cause.
    composer->setMessageBody(
        GLWFillFormat(tx("%@:%@:%@\nGlimpera cares about your experience.\nPlease provide additional information "
                         "below.\n\n"),
                      {userName, errorID, cause}),
        false);
    composer->setModalPresentationStyle(platform::ModalPresentationStyle::FormSheet);
    presentViewController(composer, true);
    return;
  }
  // Without mail support the same details appear in an alert, with the address first so the user
  // can write to it by other means.
  platform::logInfo(kLog, "the device sends no mail: the support details show in an alert");
  GLWUIUtils::showModalAlertWithTitle(tx("Contact Glimpera"),
                                      GLWFillFormat("%@\n\n%@:%@:%@", {address, userName, errorID, cause}),
                                      tx("Ok"));
}

void GLWOrderErrorController::mailComposeControllerDidFinishWithResult(platform::MailComposeViewController& controller,
                                                                      platform::MailComposeResult,
                                                                      const platform::OptionalError&) {
  // Dismissal is the same for every result and error; whether the mail was sent is not recorded.
  controller.dismissViewControllerAnimated(true);
}
