// QMBaseViewController and QMBaseTableViewController: the base of nearly
// every screen (table screens derive from the second).
//
// Storyboard factory (class operations, through templates over the screen
// class T): T names its storyboard with `static storyboardName()`, its scene
// with `static storyboardIdentifier()` (nullopt: the class's own name) and
// its wrapping navigation scene with `static navStoryboardIdentifier()`.
// `initControllerFromStoryboard<T>()` makes the scene's controller, nullptr
// when T names no storyboard (or the scene makes another class);
// `initNavFromStoryboard<T>()` makes the navigation scene's controller,
// nullptr when T names no storyboard or no navigation scene. An unknown
// storyboard or scene is a mistake of the application and raises
// (storyboard.h).
//
// Observer registry: `registerObservers` runs on every appearance
// (`viewWillAppear`) and every registration is removed when the screen
// disappears (`viewWillDisappear`), so a screen hears its notifications only
// while on screen, once per posting. `registerObserverWithNotificationBlock`
// observes an older-layer result notification (QMNotification
// `addNotificationBlock`); on the base screen its wrapper asserts the main
// thread and drops a result that arrives while the view is not in a window.
// `registerObserverWithBlock` observes a plain notification on the main
// queue. A screen that answers true to `registersOwnObservers` (the folder
// browser alone) is left to manage its registry itself. The table twin
// registers for every screen, its default `registerObservers` starts from an
// empty registry, and it hands result blocks over unwrapped.
//
// Loading view: `showLoadingView` puts one QMLoadingView over the screen's
// view ("正在读取..." on the base screen, "请稍后..." on the table screen);
// a second show while one is shown adds nothing; `hideLoadingView` removes
// it.
//
// Background work: `addOperationWithBeginBlock` queues on the main queue
// (always asynchronously) the begin block, then the operation block on the
// shared concurrent queue "com.plimbo.operation", then the finish block on
// the main queue; a missing block is skipped, the chain goes on.
//
// Progress shortcuts, each one call of QMProgressController: on the base
// screen `showErrorMsg` (also with seconds, which are not used) and
// `showFaildMessage` show a failure, `showloadingTip` and
// `showActivityMessage` a progress message, `showFinishMsg` and
// `showSuccessMessage` a success, `hideLoadingTip` and `hideActivityMessage`
// dismiss; the table screen has `showErrorMsg`, `showloadingTip`,
// `showFinishMsg` and `hideLoadingTip`. Both are QMProgressShortcuts, so the
// screen extensions' `showErrorMsg`, `showFinishMsg` and `hideLoadingTip`
// called on them run these.
//
// `albumNameError` gives the refusal message of an album name (empty: "名称
// 不能为空"; 21 UTF-16 units or more: "相册名称长度不能超过20"; a "/": "输入
// 包含非法字符"; first failure wins); `validateAlbumName` answers whether a
// name may be used and shows a refusal with `showErrorMsg`. The screens are
// portrait only.
//
// Threads: main thread only, except the operation block of
// `addOperationWithBeginBlock` (a worker of "com.plimbo.operation").
// Ownership: the screen owns its registry; a destroyed screen's observers are
// removed (the screen's own name-based registrations too).
// Failure: none beyond the factory's nullptr.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Categories/QMViewControllerExtensions.h"
#include "platform/core/dispatch.h"
#include "platform/core/notification_center.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/table_view_controller.h"
#include "platform/ui/view_controller.h"
#include "service/Core/Protocol/QMNotification.h"

class QMLoadingView;

// The label of the base screens' shared work queue.
inline constexpr const char* kQMOperationQueueLabel = "com.plimbo.operation";

// The refusal message of an album name, or nullopt when it may be used.
std::optional<std::string> albumNameError(const std::string& name);

// The shared concurrent work queue of the base screens, made on first use.
platform::DispatchQueuePtr QMOperationQueue();

namespace qm_storyboard {

template <typename T>
std::string identifierOf() {
  if (auto identifier = T::storyboardIdentifier()) return *identifier;
  return platform::classNameOf(typeid(T));
}

inline std::shared_ptr<platform::ViewController> instantiate(const std::optional<std::string>& storyboard,
                                                             const std::optional<std::string>& identifier) {
  if (!storyboard || !identifier) return nullptr;
  return platform::Storyboard::storyboardWithName(*storyboard)->instantiateViewControllerWithIdentifier(*identifier);
}

}  // namespace qm_storyboard

class QMBaseViewController : public platform::ViewController, public QMProgressShortcuts {
 public:
  using NotificationBlock = QMNotification::Block;
  using PlainBlock = std::function<void(const platform::Notification&)>;
  using Block = std::function<void()>;

  QMBaseViewController() = default;
  explicit QMBaseViewController(std::string nibName) : ViewController(std::move(nibName)) {}
  ~QMBaseViewController() override;

  // The storyboard factory; subclasses hide the first three.
  static std::optional<std::string> storyboardName() { return std::nullopt; }
  static std::optional<std::string> storyboardIdentifier() { return std::nullopt; }
  static std::optional<std::string> navStoryboardIdentifier() { return std::nullopt; }
  template <typename T>
  static std::shared_ptr<T> initControllerFromStoryboard() {
    return std::dynamic_pointer_cast<T>(initControllerFromStoryboardWithId<T>(qm_storyboard::identifierOf<T>()));
  }
  template <typename T>
  static std::shared_ptr<platform::ViewController> initControllerFromStoryboardWithId(const std::string& identifier) {
    return qm_storyboard::instantiate(T::storyboardName(), identifier);
  }
  template <typename T>
  static std::shared_ptr<platform::ViewController> initNavFromStoryboard() {
    return qm_storyboard::instantiate(T::storyboardName(), T::navStoryboardIdentifier());
  }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // The registry.
  virtual void registerObservers() {}
  void registerObserverWithNotificationBlock(NotificationBlock block, const std::string& name);
  void registerObserverWithBlock(PlainBlock block, const std::string& name);
  void unRegisterObservers();
  std::size_t observerCount() const { return observers_.size(); }
  // True only for the folder browser, which keeps its observers itself.
  virtual bool registersOwnObservers() const { return false; }

  void showLoadingView();
  void hideLoadingView();
  const std::shared_ptr<QMLoadingView>& loadingView() const { return loadingView_; }

  // Progress shortcuts.
  void showErrorMsg(const std::string& message) override;
  void showErrorMsg(const std::string& message, double seconds);
  void showFaildMessage(const std::string& message);
  void showloadingTip(const std::string& message);
  void showActivityMessage(const std::string& message);
  void showFinishMsg(const std::string& message) override;
  void showSuccessMessage(const std::string& message);
  void hideLoadingTip() override;
  void hideActivityMessage();

  // False, with the refusal shown, when `name` may not name an album.
  bool validateAlbumName(const std::string& name);

  void addOperationWithBeginBlock(Block begin, Block operation, Block finish);
  // Screens with lists reload here; others call it to ask for a reload.
  virtual void refreshList() {}

  const std::string& pageName() const { return pageName_; }
  void setPageName(std::string name) { pageName_ = std::move(name); }

  bool shouldAutorotate() const override { return true; }
  platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;
  platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const;

 private:
  std::vector<platform::Observation> observers_;
  std::string pageName_;
  std::shared_ptr<QMLoadingView> loadingView_;
};

class QMBaseTableViewController : public platform::TableViewController, public QMProgressShortcuts {
 public:
  using NotificationBlock = QMNotification::Block;
  using PlainBlock = std::function<void(const platform::Notification&)>;

  explicit QMBaseTableViewController(platform::TableViewStyle style = platform::TableViewStyle::Plain)
      : TableViewController(style) {}

  // Adds the back button too.
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Its default empties the registry first.
  virtual void registerObservers() { unregisterObservers(); }
  void registerObserverWithNotificationBlock(NotificationBlock block, const std::string& name);
  void registerObserverWithBlock(PlainBlock block, const std::string& name);
  void unregisterObservers();
  std::size_t observerCount() const { return observers_.size(); }

  void showLoadingView();
  void hideLoadingView();
  const std::shared_ptr<QMLoadingView>& loadingView() const { return loadingView_; }

  // Progress shortcuts.
  void showErrorMsg(const std::string& message) override;
  void showloadingTip(const std::string& message);
  void showFinishMsg(const std::string& message) override;
  void hideLoadingTip() override;

  // False, with the refusal shown, when `name` may not name an album.
  bool validateAlbumName(const std::string& name);

  const std::string& pageName() const { return pageName_; }
  void setPageName(std::string name) { pageName_ = std::move(name); }

  bool shouldAutorotate() const override { return true; }
  platform::InterfaceOrientationMask supportedInterfaceOrientations() const override;
  platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const;

 private:
  std::vector<platform::Observation> observers_;
  std::string pageName_;
  std::shared_ptr<QMLoadingView> loadingView_;
};
