/*
 * Shows the signed-in account's order history as a table and opens an order's detail when a row is
 * tapped. viewDidLoad builds the table, shows the spinner, locks the controls and starts a history
 * task. The task's reply comes back through an OrderHistoryTasks delegate that holds the screen
 * weakly and passes each outcome to the matching succeeded or failed method, and each of those
 * stops the spinner and unlocks the controls. A row tap stores the chosen entry in
 * currentHistoryOrder_ and starts a read task through the same kind of delegate;
 * readOrderSucceededWithData then builds the detail from the stored entry and the order that was
 * read. historyOrders_ is shared by the row count, the cell builder and the tap handler, and each
 * of them checks the row index against it.
 */
#include "print/screens/GLWOrderHistoryController.h"

#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/date_format.h"
#include "platform/ui/bars.h"
#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/table_view_cell.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWOrderTasks.h"
#include "print/screens/GLWOrderSummaryInfoController.h"

using platform::Rect;
using platform::Value;

namespace {

// Log category for the warning displayDate writes when an invoice date cannot be read.
constexpr platform::LogCategory kLog{"print-kit"};
// Every row has the same layout, so one reuse identifier serves them all; cellForRow clears the
// tagged views of a reused cell before it fills it again.
constexpr const char* kCellIdentifier = "CellIdentifier";

const platform::Color kNumberBlue = platform::Color::rgba(107 / 255.0, 161 / 255.0, 178 / 255.0, 1);
const platform::Color kAmountGrey = platform::Color::rgba(126 / 255.0, 126 / 255.0, 126 / 255.0, 1);

// Shorthand for the kit's localized text lookup, used for the title and the "Unknown" status.
std::string t(const std::string& key) { return GLWUIUtils::text(key); }

// Task delegate that turns history and read outcomes into calls on the screen; a new instance is
// made for each task started.
class OrderHistoryTasks : public GLWTaskDelegate {
 public:
  // The screen is held weakly so a pending task does not keep a dismissed screen alive; a reply
  // that arrives after the screen is gone finds lock() empty and is dropped.
  explicit OrderHistoryTasks(std::weak_ptr<GLWOrderHistoryController> screen) : screen_(std::move(screen)) {}
  bool respondsTo(std::string_view s) const override {
    return s == kGLWOrderHistorySucceeded || s == kGLWOrderHistoryFailed || s == kGLWReadOrderSucceeded ||
           s == kGLWReadOrderFailed;
  }
  // Handles the two success names; the two failure names arrive through performWithError instead.
  void performWithObject(std::string_view s, const Value& object) override {
    auto screen = screen_.lock();
    if (!screen) return;
    // A reply that is not a list gives an empty vector, and list entries that do not hold a
    // GLWHistoryOrder are skipped, so the screen still gets a vector and still unlocks its
    // controls.
    if (s == kGLWOrderHistorySucceeded) {
      std::vector<std::shared_ptr<GLWHistoryOrder>> orders;
      if (object.isList())
        for (const auto& entry : object.list())
          if (auto order = entry.object<GLWHistoryOrder>()) orders.push_back(order);
      screen->fetchOrderHistorySucceededWithData(std::move(orders));
    } else if (s == kGLWReadOrderSucceeded) {
      // The object may not hold a GLWOrder; readOrderSucceededWithData checks for null after it
      // has unlocked the controls.
      screen->readOrderSucceededWithData(object.object<GLWOrder>());
    }
  }
  void performWithError(std::string_view s, const platform::Error& error) override {
    auto screen = screen_.lock();
    if (!screen) return;
    if (s == kGLWOrderHistoryFailed) screen->fetchOrderHistoryFailedWithError(error);
    else if (s == kGLWReadOrderFailed) screen->readOrderFailedWithError(error);
  }

 private:
  std::weak_ptr<GLWOrderHistoryController> screen_;
};

// Builds one 14-point bold row label; the tag is what cellForRow uses to find and remove this
// label when the cell is reused.
std::shared_ptr<platform::Label> rowLabel(const Rect& frame, platform::TextAlignment alignment,
                                          const platform::Color& color, std::int64_t tag, std::string text) {
  auto l = std::make_shared<platform::Label>(frame);
  l->setTextAlignment(alignment);
  l->setTextColor(color);
  l->setFont(platform::Font::boldSystemFontOfSize(14));
  l->setTag(tag);
  l->setText(std::move(text));
  return l;
}

}  // namespace

// Shared pointer to this screen, used as the table's data source and delegate and as the target of
// the task delegates; the cast assumes the object really is a GLWOrderHistoryController.
std::shared_ptr<GLWOrderHistoryController> GLWOrderHistoryController::self() {
  return std::static_pointer_cast<GLWOrderHistoryController>(shared_from_this());
}

// Absent gives "", text that does not parse is returned unchanged, and anything else is moved one
// day ahead and reformatted: "Mar 05, 2015" becomes "2015-03-06".
std::string GLWOrderHistoryController::displayDate(const std::optional<std::string>& invoiceDate) {
  if (!invoiceDate) return "";
  // The en_US locale is fixed so that month abbreviations such as "Mar" parse whatever the device
  // language is.
  const platform::DateFormatter read("MMM dd, yyyy", std::string("en_US"), platform::TimeZone::device());
  const auto date = read.dateFromString(*invoiceDate);
  if (!date) {
    logWarning(kLog, "an order's invoice date \"" + *invoiceDate + "\" does not read as MMM dd, yyyy; shown as sent");
    return *invoiceDate;
  }
  const platform::DateFormatter write("yyyy-MM-dd", std::string("en_US"), platform::TimeZone::device());
  // One day is added as 86400 seconds; both formatters use the device time zone, so parsing and
  // printing agree on the calendar day.
  return write.stringFromDate(platform::Date{date->seconds + 86400});
}

void GLWOrderHistoryController::viewDidLoad() {
  GLWUIUtils::initTitle(t("Order History"), navigationItem());
  GLWUIUtils::initBackButtonOn(
      *this, platform::ControlAction{"backButtonClicked",
                                     platform::bindWeak(platform::weakFrom(this),
                                                        &GLWOrderHistoryController::backButtonClicked)});
  view()->setBackgroundColor(platform::Color::whiteColor());
  // Tablets get a fixed 540×620 size; phones use the full screen minus the status bar height.
  if (GLWUIUtils::isTablet()) {
    screenSize_ = {540, 620};
  } else {
    const Rect bounds = platform::Screen::main().bounds();
    screenSize_ = {bounds.size.width, bounds.size.height - platform::StatusBar::shared().height()};
  }
  // Falls back to 44 points when there is no navigation controller; the table's height is reduced
  // by this amount.
  const double barHeight = navigationController() ? navigationController()->navigationBar().frame().size.height : 44;
  // The view starts at the window's top; the list starts below the bars.
  double top = 0;
  // With a visible navigation bar, the table starts at that bar's bottom edge; otherwise it starts
  // at 0.
  if (auto* nav = navigationController(); nav && !nav->isNavigationBarHidden())
    top = nav->navigationBar().frame().origin.y + nav->navigationBar().frame().size.height;
  table_ = std::make_shared<platform::TableView>(Rect::make(0, top, screenSize_.width, screenSize_.height - barHeight),
                                                 platform::TableViewStyle::Plain);
  // Both roles go to the same shared pointer, so row counts and taps both read historyOrders_.
  table_->setDataSource(self());
  table_->setDelegate(self());
  view()->addSubview(table_);

  // The spinner and the lock come before the task starts so that no tap lands while the list
  // loads; either outcome of the fetch undoes both.
  GLWSpinner::startActivityIndicator(*this);
  enabelControls(false);
  std::make_shared<GLWOrderHistoryTask>(GLWWidgetController::sharedController().auth(),
                                        std::make_shared<OrderHistoryTasks>(self()))
      ->start();
}

void GLWOrderHistoryController::fetchOrderHistorySucceededWithData(std::vector<std::shared_ptr<GLWHistoryOrder>> orders) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enabelControls(true);
  // The whole list is replaced, then the table reloads it.
  historyOrders_ = std::move(orders);
  if (table_) table_->reloadData();
}

// A failure keeps whatever list was there, which is empty on the first load.
void GLWOrderHistoryController::fetchOrderHistoryFailedWithError(const platform::Error&) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enabelControls(true);
}

// There is one section, with one row per history entry.
std::int64_t GLWOrderHistoryController::tableViewNumberOfRowsInSection(platform::TableView&, std::int64_t) {
  return static_cast<std::int64_t>(historyOrders_.size());
}

std::shared_ptr<platform::TableViewCell> GLWOrderHistoryController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) {
    cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, kCellIdentifier);
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  }
  platform::View& content = cell->contentView();
  // The subviews are iterated over a copy because removeFromSuperview changes the live list; only
  // tags 500 to 504 (the five row views) are removed, and any other content stays.
  for (const auto& v : std::vector<std::shared_ptr<platform::View>>(content.subviews()))
    if (v->tag() >= kGLWHistoryOrderIdTag && v->tag() <= kGLWHistoryArrowTag) v->removeFromSuperview();
  const auto row = static_cast<std::size_t>(indexPath.row);
  // An index out of range or a null entry returns the cell cleared but not filled.
  if (row >= historyOrders_.size() || !historyOrders_[row]) return cell;
  const GLWHistoryOrder& entry = *historyOrders_[row];

  // x0 centres a 320-point-wide layout: a tablet width of 540 gives 110, and a 320-point phone
  // gives 0.
  const double x0 = (screenSize_.width - 320) / 2;
  using platform::TextAlignment;
  auto number = rowLabel(Rect::make(15, 5, x0 + 150, 14), TextAlignment::Left, kNumberBlue, kGLWHistoryOrderIdTag,
                         entry.displayOrderId.value_or(""));
  auto date = rowLabel(Rect::make(15, 24, x0 + 150, 14), TextAlignment::Left, kNumberBlue, kGLWHistoryDateTag,
                       displayDate(entry.invoiceDate));
  // On a 320-point phone the amount label spans x 135 to 285, and the arrow below starts at 300.
  auto amount = rowLabel(Rect::make(x0 + 135, 5, x0 + 150, 14), TextAlignment::Right, kAmountGrey,
                         kGLWHistoryAmountTag, entry.formattedCurrency.value_or(""));
  // A missing or empty status shows the localized "Unknown".
  const std::string status = entry.orderStatus && !entry.orderStatus->empty() ? *entry.orderStatus : t("Unknown");
  auto state =
      rowLabel(Rect::make(x0 + 135, 24, x0 + 150, 14), TextAlignment::Right, kAmountGrey, kGLWHistoryStatusTag, status);
  auto image = platform::imageNamed("icon_arrow_right.png");
  // A missing image gives a zero-sized arrow instead of a failure.
  const platform::Size size = image ? image->size() : platform::Size{0, 0};
  const double scale = platform::Screen::main().scale();
  const double amountRight = amount->frame().origin.x + amount->frame().size.width;
  // The arrow sits 15 points right of the amount; its size is the image size times the screen
  // scale, halved, so a 16×16 image at scale 3 is drawn at 24×24.
  auto arrow = std::make_shared<platform::ImageView>(
      Rect::make(amountRight + 15, 15, size.width * scale / 2, size.height * scale / 2));
  arrow->setImage(image);
  arrow->setTag(kGLWHistoryArrowTag);
  for (const std::shared_ptr<platform::View>& v :
       std::vector<std::shared_ptr<platform::View>>{number, date, amount, state, arrow})
    content.addSubview(v);
  return cell;
}

void GLWOrderHistoryController::tableViewDidSelectRowAtIndexPath(platform::TableView&, platform::IndexPath indexPath) {
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= historyOrders_.size() || !historyOrders_[row]) return;
  // The tapped entry is kept because the read reply carries only the GLWOrder, while the date and
  // status shown in the detail come from this entry.
  currentHistoryOrder_ = historyOrders_[row];
  auto task = std::make_shared<GLWReadOrderTask>(GLWWidgetController::sharedController().auth(),
                                                 currentHistoryOrder_->orderId,
                                                 std::make_shared<OrderHistoryTasks>(self()));
  // The controls are locked before the read starts so a second tap cannot start another read.
  GLWSpinner::startActivityIndicator(*this);
  enabelControls(false);
  task->start();
}

void GLWOrderHistoryController::readOrderSucceededWithData(const std::shared_ptr<GLWOrder>& order) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enabelControls(true);
  // The spinner is stopped before this check, so a null order or a missing entry still leaves the
  // screen usable, with nothing pushed.
  if (!order || !currentHistoryOrder_) return;
  auto detail = GLWOrderSummaryInfoController::initWithNibName(GLWOrderSummaryInfoController::deviceNibName());
  // The order's date is overwritten with the row's display date so the detail shows the same day
  // as the list.
  order->invoiceDate = displayDate(currentHistoryOrder_->invoiceDate);
  detail->order = order;
  detail->orderStatusString = currentHistoryOrder_->orderStatus.value_or("");
  // Without a navigation controller the detail is built but never shown.
  if (auto* nav = navigationController()) nav->pushViewController(detail, true);
}

void GLWOrderHistoryController::readOrderFailedWithError(const platform::Error&) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enabelControls(true);
}

// Locks or unlocks both the table and the back button, including its custom view when that view is
// a Control, since disabling the bar item alone may leave that control tappable.
void GLWOrderHistoryController::enabelControls(bool enabled) {
  if (table_) table_->setUserInteractionEnabled(enabled);
  if (auto item = navigationItem().leftBarButtonItem()) {
    item->setEnabled(enabled);
    if (auto* control = dynamic_cast<platform::Control*>(item->customView().get())) control->setEnabled(enabled);
  }
}

// The screen is the root of a navigation controller that was presented, so that controller is
// dismissed; without one, the screen dismisses itself.
void GLWOrderHistoryController::backButtonClicked() {
  if (auto* nav = navigationController()) nav->dismissViewControllerAnimated(true);
  else dismissViewControllerAnimated(true);
}
