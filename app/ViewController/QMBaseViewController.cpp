/*
 * Implements the two base screens, which share most of their behaviour. Each one keeps a registry
 * of notification observations, filled when the screen appears and emptied when it disappears.
 * Each puts a single loading view over its view, offers one-call progress shortcuts into
 * QMProgressController, answers portrait for every orientation query, and checks album names with
 * albumNameError. The check goes through validateAlbumNameShowing, so a refusal is shown by the
 * screen's own showErrorMsg. Only the base screen wraps result blocks in a main-thread and
 * on-window guard, skips registration when registersOwnObservers answers true, and chains
 * background work through the queue from QMOperationQueue.
 */
#include "app/ViewController/QMBaseViewController.h"

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/View/QMLoadingView.h"
#include "app/View/QMProgressController.h"
#include "platform/core/check.h"
#include "platform/text/utf16.h"

using namespace platform;

namespace {

// Light gray with each channel at 248 of 255, shared by both screens' viewDidLoad.
const Color kBaseBackground = Color::rgba(248 / 255.0, 248 / 255.0, 248 / 255.0);

// Observes `name` from any sender, with delivery on the main queue. The returned Observation goes
// into a screen's registry, and clearing that registry is what the tests count as removal.
Observation observePlain(std::function<void(const Notification&)> block, const std::string& name) {
  return NotificationCenter::defaultCenter().addObserver(name, nullptr, DispatchQueue::mainQueue(), std::move(block));
}

// Puts `loading` over the screen's view, as large as its bounds.
void addLoadingView(ViewController& screen, const std::shared_ptr<QMLoadingView>& loading) {
  // Sizes the view from the bounds at the moment it is added, so later changes to the bounds are
  // not followed.
  loading->setFrame(screen.view()->bounds());
  screen.view()->addSubview(loading);
}

// Taking the pointer by reference lets the reset clear the screen's own field, which is what
// allows the next showLoadingView to add a view again. A hide with nothing shown does nothing.
void removeLoadingView(std::shared_ptr<QMLoadingView>& loading) {
  if (!loading) return;
  loading->removeFromSuperview();
  loading.reset();
}

// Checks an album name; a refusal is shown through the screen's own shortcut.
bool validateAlbumNameShowing(QMProgressShortcuts& screen, const std::string& name) {
  // The refusal message, if there is one, is both shown and turned into the boolean answer, so
  // `true` means nothing was shown.
  auto error = albumNameError(name);
  if (error) screen.showErrorMsg(*error);
  return !error;
}

}  // namespace

// The checks run in order and the first refusal wins. For example, "abcdefghij/abcdefghijklmn" is
// 25 units long, so it gets the length message before the slash is ever looked at.
std::optional<std::string> albumNameError(const std::string& name) {
  // Length is counted in UTF-16 units, not bytes or characters. Twenty CJK characters count 20 and
  // pass. Eighteen 'a' plus one emoji count 18 + 2 = 20 and pass. Nineteen 'a' plus an emoji count
  // 21 and are refused.
  const std::size_t length = utf16Length(name);
  if (length == 0) return "名称不能为空";
  if (length >= 21) return "相册名称长度不能超过20";
  if (name.find('/') != std::string::npos) return "输入包含非法字符";
  return std::nullopt;
}

DispatchQueuePtr QMOperationQueue() {
  // The static is made once, on first call, under the language's thread-safe local-static rule. It
  // is held through a heap pointer that is never destroyed, so a caller late in program exit still
  // gets a live queue.
  static auto* queue = new DispatchQueuePtr(DispatchQueue::concurrent(kQMOperationQueueLabel));
  return *queue;
}

// Removes registrations made with this screen as the observer object, such as a screen's own
// name-based ones. The registry's observations end when observers_ is destroyed with the screen.
QMBaseViewController::~QMBaseViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

void QMBaseViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // Starts each view load with an empty registry, so observations from an earlier view load are
  // dropped.
  observers_.clear();
  view()->setBackgroundColor(kBaseBackground);
}

void QMBaseViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // Registration follows every appearance and removal follows every disappearance, so a returning
  // screen holds one set of observations, not two.
  if (!registersOwnObservers()) registerObservers();
}

void QMBaseViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  if (!registersOwnObservers()) unRegisterObservers();
}

void QMBaseViewController::registerObserverWithNotificationBlock(NotificationBlock block, const std::string& name) {
  // The registry goes with the screen and a queued delivery is dropped when
  // its observer is removed, so the wrapper never outlives the screen.
  observers_.push_back(QMNotification::addNotificationBlock(
      [this, block = std::move(block)](const std::shared_ptr<QMNotification>& result) {
        // The wrapper asserts the main thread before anything else is checked.
        assertOnMain();
        // A result that arrives while the view is unloaded or outside a window is dropped, not
        // queued for later. This also happens for a folder browser that keeps its observers while
        // covered.
        if (isViewLoaded() && view()->window()) block(result);
      },
      name));
}

void QMBaseViewController::registerObserverWithBlock(PlainBlock block, const std::string& name) {
  observers_.push_back(observePlain(std::move(block), name));
}

// Clearing the vector ends every observation in it. Observations this screen made under its own
// name stay until the destructor runs.
void QMBaseViewController::unRegisterObservers() { observers_.clear(); }

void QMBaseViewController::showLoadingView() {
  // Only one loading view is kept: a second show while one is up changes nothing.
  if (loadingView_) return;
  loadingView_ = QMLoadingView::getInstanceWithInfo("正在读取...");
  addLoadingView(*this, loadingView_);
}

void QMBaseViewController::hideLoadingView() { removeLoadingView(loadingView_); }

void QMBaseViewController::showErrorMsg(const std::string& message) { QMProgressController::showFailMessage(message); }
// The seconds argument is ignored, so this shows the same failure as the one-argument overload.
void QMBaseViewController::showErrorMsg(const std::string& message, double) { showErrorMsg(message); }
void QMBaseViewController::showFaildMessage(const std::string& message) {
  QMProgressController::showFailMessage(message);
}
void QMBaseViewController::showloadingTip(const std::string& message) {
  QMProgressController::showProgressMessage(message);
}
void QMBaseViewController::showActivityMessage(const std::string& message) {
  QMProgressController::showProgressMessage(message);
}
void QMBaseViewController::showFinishMsg(const std::string& message) {
  QMProgressController::showSuccessMessage(message);
}
void QMBaseViewController::showSuccessMessage(const std::string& message) {
  QMProgressController::showSuccessMessage(message);
}
void QMBaseViewController::hideLoadingTip() { QMProgressController::dismiss(); }
void QMBaseViewController::hideActivityMessage() { QMProgressController::dismiss(); }

bool QMBaseViewController::validateAlbumName(const std::string& name) { return validateAlbumNameShowing(*this, name); }

void QMBaseViewController::addOperationWithBeginBlock(Block begin, Block operation, Block finish) {
  // Even when called on the main thread, the begin block is queued rather than run, so nothing has
  // happened by the time this returns.
  DispatchQueue::main().async([begin = std::move(begin), operation = std::move(operation),
                               finish = std::move(finish)]() mutable {
    // An empty std::function tests false, so a missing block is skipped and the chain still goes
    // on to the next step.
    if (begin) begin();
    // The operation block runs on a worker of the shared concurrent queue. Two chains may
    // therefore run their operations at the same time.
    QMOperationQueue()->async([operation = std::move(operation), finish = std::move(finish)]() mutable {
      if (operation) operation();
      // The finish block is posted back to the main queue only after the operation returns, so it
      // always sees the operation's effects.
      if (finish) DispatchQueue::main().async(std::move(finish));
    });
  });
}

InterfaceOrientationMask QMBaseViewController::supportedInterfaceOrientations() const {
  return kInterfaceOrientationMaskPortrait;
}

InterfaceOrientation QMBaseViewController::preferredInterfaceOrientationForPresentation() const {
  return InterfaceOrientation::Portrait;
}

bool QMBaseViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const {
  // Only upright portrait is accepted. Upside-down and both landscape orientations are refused.
  return orientation == InterfaceOrientation::Portrait;
}

void QMBaseTableViewController::viewDidLoad() {
  TableViewController::viewDidLoad();
  observers_.clear();
  view()->setBackgroundColor(kBaseBackground);
  // Unlike the base screen, the table screen adds a back button on every view load.
  addBackButton(*this);
}

void QMBaseTableViewController::viewWillAppear(bool animated) {
  TableViewController::viewWillAppear(animated);
  // There is no registersOwnObservers escape here: every table screen registers on each
  // appearance.
  registerObservers();
}

void QMBaseTableViewController::viewWillDisappear(bool animated) {
  TableViewController::viewWillDisappear(animated);
  unregisterObservers();
}

void QMBaseTableViewController::registerObserverWithNotificationBlock(NotificationBlock block,
                                                                      const std::string& name) {
  // The result block is registered unwrapped, so it gets no main-thread assertion and no on-window
  // check.
  observers_.push_back(QMNotification::addNotificationBlock(std::move(block), name));
}

void QMBaseTableViewController::registerObserverWithBlock(PlainBlock block, const std::string& name) {
  observers_.push_back(observePlain(std::move(block), name));
}

void QMBaseTableViewController::unregisterObservers() { observers_.clear(); }

void QMBaseTableViewController::showLoadingView() {
  // One loading view at a time: a second show keeps the one on screen.
  if (loadingView_) return;
  loadingView_ = QMLoadingView::getInstance();
  addLoadingView(*this, loadingView_);
}

void QMBaseTableViewController::hideLoadingView() { removeLoadingView(loadingView_); }

void QMBaseTableViewController::showErrorMsg(const std::string& message) {
  QMProgressController::showFailMessage(message);
}
void QMBaseTableViewController::showloadingTip(const std::string& message) {
  QMProgressController::showProgressMessage(message);
}
void QMBaseTableViewController::showFinishMsg(const std::string& message) {
  QMProgressController::showSuccessMessage(message);
}
void QMBaseTableViewController::hideLoadingTip() { QMProgressController::dismiss(); }

bool QMBaseTableViewController::validateAlbumName(const std::string& name) {
  return validateAlbumNameShowing(*this, name);
}

InterfaceOrientationMask QMBaseTableViewController::supportedInterfaceOrientations() const {
  return kInterfaceOrientationMaskPortrait;
}

InterfaceOrientation QMBaseTableViewController::preferredInterfaceOrientationForPresentation() const {
  return InterfaceOrientation::Portrait;
}

bool QMBaseTableViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const {
  return orientation == InterfaceOrientation::Portrait;
}
