/*
 * Keeps the user's list of photos to print in a keyed-archive file and shows a floating button
 * with a count badge that opens the print screen. It also makes the print kit's entry objects from
 * the partner credentials and turns the kit's order notifications into status-bar messages. The
 * list is never cached: every read goes to the file and every change rewrites it whole. The single
 * instance subscribes its five handlers in its constructor; they capture this, and the instance is
 * never destroyed.
 */
#include "print/PXPrintPhotoService.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "album/model/Models/PXPhoto.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Utilities/QMStatusBarHelper.h"
#include "app/VelourViewController/VelourViewController.h"
#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "print/GLWLoginWrapper.h"
#include "print/PXPrintClient.h"
#include "print/PXPrintPartnerCredentials.h"
#include "print/PXPrintPhotoViewController.h"
#include "service/Core/QMDataBase/QMDBManager.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"print"};
std::atomic<bool> made{false};

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string textOf(const Notification& n, const char* key) {
  const Value* v = n.userInfo.find(key);
  return v ? v->stringValue() : std::string();
}

void display(const std::string& text) { QMStatusBarHelper::sharedHelper().displayStatusMessage(text); }

}  // namespace

PXPrintPhotoService& PXPrintPhotoService::sharedInstance() {
  static auto* service = [] {
    auto* s = new PXPrintPhotoService();  // lives for the process
    made = true;
    return s;
  }();
  return *service;
}

bool PXPrintPhotoService::exists() { return made; }

PXPrintPhotoService::PXPrintPhotoService() {
  using Handler = void (PXPrintPhotoService::*)(const Notification&);
  // The loop pairs handlers with kGLWOrderNotifications by index, so this order must match that
  // array: processing, completed, cancelling, cancel succeeded, cancel failed.
  const std::array<Handler, 5> handlers = {&PXPrintPhotoService::orderProcessing, &PXPrintPhotoService::orderCompleted,
                                           &PXPrintPhotoService::orderCancelling,
                                           &PXPrintPhotoService::orderCancelSucceeded,
                                           &PXPrintPhotoService::orderCancelFailed};
  for (std::size_t i = 0; i < kGLWOrderNotifications.size(); ++i) {
    observations_.push_back(NotificationCenter::defaultCenter().addObserver(
        kGLWOrderNotifications[i], nullptr, DispatchQueue::mainQueue(),
        [this, handler = handlers[i]](const Notification& n) { (this->*handler)(n); }));
  }
}

std::string PXPrintPhotoService::printIdOf(const PXPhoto& photo) {
  auto remote = photo.remoteID.get();
  // A non-empty remote id wins; otherwise the asset URL is used, or "" when there is neither,
  // which callers treat as no id.
  if (remote && !remote->empty()) return *remote;
  return photo.assetURL.value_or(std::string());
}

// ---- the list file ----

std::optional<std::string> PXPrintPhotoService::listFilePath() const {
  auto db = QMDBManager::sharedInstance();
  if (!db) return std::nullopt;
  auto folder = db->ensuredUserDataFolder();
  if (!folder) return std::nullopt;
  return (std::filesystem::path(*folder) / kPXPrintListFileName).string();
}

std::vector<std::string> PXPrintPhotoService::photoIDsToPrint() const {
  auto path = listFilePath();
  if (!path) return {};
  std::error_code ec;
  // A missing file is the normal empty list and is not logged; only a file that exists but cannot
  // be read as a list is.
  if (!std::filesystem::exists(*path, ec)) return {};
  OptionalError error;
  auto root = KeyedUnarchiver::unarchiveObjectWithFile(*path, &error);
  if (!root || !root->isList()) {
    logWarning(kLog, "the print list file cannot be read; it counts as empty");
    return {};
  }
  std::vector<std::string> ids;
  // Non-text and empty entries are skipped, and duplicates keep their first position, so ["a", "",
  // "a", "b"] reads as ["a", "b"].
  for (const auto& v : root->list())
    if (v.isText() && !v.text().empty() && !contains(ids, v.text())) ids.push_back(v.text());
  return ids;
}

bool PXPrintPhotoService::writePhotoIDsToPrint(const std::vector<std::string>& ids) const {
  auto path = listFilePath();
  if (!path) {
    logWarning(kLog, "no signed-in user: the print list is not written");
    return false;
  }
  List list;
  for (const auto& id : ids) list.push_back(Value(id));
  OptionalError error;
  // The whole list replaces the file; an empty vector writes an empty list rather than deleting
  // the file.
  if (!KeyedArchiver::archiveRootObject(Value(std::move(list)), *path, &error)) {
    logError(kLog, "the print list could not be written: " + (error ? error->localizedDescription() : std::string()));
    return false;
  }
  return true;
}

std::vector<std::string> PXPrintPhotoService::reloadedIds(const std::vector<std::string>& ids) {
  std::vector<std::string> reloaded;
  if (ids.empty()) return reloaded;
  // Ids whose photos no longer load drop out, and each survivor is re-keyed through printIdOf. A
  // camera-roll URL whose photo has gained a remote id therefore comes back as that remote id.
  for (const auto& photo : PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos(ids)) {
    if (!photo) continue;
    std::string id = printIdOf(*photo);
    if (!id.empty() && !contains(reloaded, id)) reloaded.push_back(std::move(id));
  }
  return reloaded;
}

void PXPrintPhotoService::addPhotosToPrint(const std::vector<std::shared_ptr<PXPhoto>>& photos) {
  std::vector<std::string> ids;
  for (const auto& photo : photos)
    if (photo) {
      std::string id = printIdOf(*photo);
      if (!id.empty()) ids.push_back(std::move(id));
    }
  addPhotoIDsToPrint(ids);
}

void PXPrintPhotoService::addPhotoIDsToPrint(const std::vector<std::string>& candidateIds) {
  assertOnMain();
  std::vector<std::string> wanted;
  for (const auto& id : candidateIds)
    if (!id.empty()) wanted.push_back(id);
  // The loader is skipped when no usable id is given, but the stored list is still reloaded and
  // rewritten below.
  const auto candidates =
      wanted.empty() ? std::vector<std::shared_ptr<PXPhoto>>{} : PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos(wanted);
  std::vector<std::string> working = reloadedIds(photoIDsToPrint());
  for (const auto& photo : candidates) {
    if (!photo) continue;
    auto remote = photo->remoteID.get();
    // A candidate counts as listed if either its asset URL or its remote id is in the list.
    // Example: the file holds asset URL a1 and the photo now has remote id r1. Reloading turns a1
    // into r1, so adding the same photo again finds r1 and appends nothing.
    const bool listed = (photo->assetURL && contains(working, *photo->assetURL)) ||
                        (remote && !remote->empty() && contains(working, *remote));
    if (listed) continue;
    std::string id = printIdOf(*photo);
    if (!id.empty()) working.push_back(std::move(id));
  }
  // Written even when nothing was appended, so every call also prunes and re-keys the stored list.
  writePhotoIDsToPrint(working);
}

bool PXPrintPhotoService::isPhotoIDSaved(const std::string& photoId) const {
  // Compares exact strings against the file without reloading, so a camera-roll URL stops matching
  // once the list has been rewritten with the photo's remote id.
  return contains(photoIDsToPrint(), photoId);
}

void PXPrintPhotoService::removeAllPhotosFromPrintList() { writePhotoIDsToPrint({}); }

// ---- the button ----

std::shared_ptr<View> PXPrintPhotoService::printButtonParentView() const {
  auto shell = QMApplicationShell::shared();
  if (!shell) return nullptr;
  // The parent is the content view of the side-menu container. It is found only when the shell's
  // drawer controller is a VelourViewController that has a content controller.
  auto drawer = std::dynamic_pointer_cast<VelourViewController>(shell->drawerController());
  if (!drawer || !drawer->contentViewController()) return nullptr;
  return drawer->contentViewController()->view();
}

void PXPrintPhotoService::makeButton() {
  button_ = std::make_shared<Button>(ButtonType::Custom);
  button_->setBackgroundColor(Color::white(233.0 / 255, 0.9));
  button_->layer().setCornerRadius(3);
  button_->setImage(imageNamed("icon_show_print_list"), kControlStateNormal);
  button_->addTarget(ControlAction{"doPresentPrintList:", [this] { doPresentPrintList(); }},
                     kControlEventTouchUpInside);
  auto badge = std::make_shared<Label>();
  // The tag is how showPrintListButtonAndRefreshBadge finds the badge again; it stays hidden until
  // a refresh fills it.
  badge->setTag(kPXPrintBadgeTag);
  badge->layer().setCornerRadius(10);
  badge->setClipsToBounds(true);
  badge->setBackgroundColor(Color::redColor());
  badge->setTextColor(Color::whiteColor());
  badge->setTextAlignment(TextAlignment::Center);
  badge->setFont(Font::systemFontOfSize(14));
  badge->setHidden(true);
  button_->addSubview(badge);
}

void PXPrintPhotoService::showPrintListButtonAndRefreshBadge(bool refresh) {
  assertOnMain();
  const auto ids = photoIDsToPrint();
  // An empty list returns at once, so it neither shows nor hides the button; hidePrintListButton
  // is what removes it.
  if (ids.empty()) return;
  if (!button_) makeButton();
  auto parent = printButtonParentView();
  // Without a parent view the button is not placed, but the badge below is still refreshed.
  if (parent) {
    button_->setFrame(Rect{10, parent->frame().size.height - 100, 40, 40});
    parent->addSubview(button_);
    parent->bringSubviewToFront(button_.get());
  }
  if (!refresh) return;
  auto* badge = dynamic_cast<Label*>(button_->viewWithTag(kPXPrintBadgeTag));
  if (!badge) return;
  const std::string text = stringWithFormat("%i", static_cast<int>(ids.size()));
  // Width grows 10 points per digit. For 12 ids the text "12" gives width 30, and on a 40-point
  // button x is 40 - 15 = 25. The badge then spans 25 to 55, centred on the button's right edge,
  // and sits 10 points above its top.
  const int width = 10 * static_cast<int>(text.size()) + 10;
  badge->setText(text);
  badge->setFrame(Rect{button_->frame().size.width - static_cast<double>(width / 2), -10,
                       static_cast<double>(width), 20});
  badge->setHidden(false);
}

void PXPrintPhotoService::hidePrintListButton() {
  if (button_) button_->removeFromSuperview();
}

Rect PXPrintPhotoService::printListButtonFrame() const { return button_ ? button_->frame() : Rect{}; }

void PXPrintPhotoService::doPresentPrintList() {
  auto* window = Window::keyWindow();
  if (!window || !window->rootViewController()) return;
  auto navigation = std::make_shared<NavigationController>(std::make_shared<PXPrintPhotoViewController>());
  window->rootViewController()->presentViewController(navigation, true);
}

// ---- the kit's entry objects ----

std::optional<GLWCredentialsByWebsite> PXPrintPhotoService::makeCredentials() const {
  return PXPrintPartnerCredentials();
}

std::shared_ptr<GLWWidget> PXPrintPhotoService::createGlimperaWidget() {
  auto credentials = makeCredentials();
  if (!credentials) return nullptr;
  Dict userData{{"clientName", Value(kPXPrintClientName)}, {"urlType", Value(kPXPrintURLType)}};
  if (auto info = PXPrintClient::sharedInstance()->getGlimperaInfo()) {
    const Value* id = info->find("glimPeraId");
    // The user id is added only when the print client's info holds non-empty text under
    // glimPeraId; otherwise the kit gets just the client name and URL type.
    if (id && id->isText() && !id->text().empty()) userData["userId"] = *id;
  }
  return GLWWidget::initWithCredentials(std::move(credentials), kPXPrintLocale, kPXPrintWebsite, std::move(userData));
}

std::shared_ptr<GLWWidget> PXPrintPhotoService::createGlimperaWidgetWithoutUI() {
  auto credentials = makeCredentials();
  if (!credentials) return nullptr;
  return GLWWidget::initWithCredentials(std::move(credentials), kPXPrintLocale, kPXPrintWebsite,
                                        std::string(kPXPrintClientName), false);
}

void PXPrintPhotoService::cancelFailedPayedOrderInCache() {
  // The widget is made before the window check, so its credentials and print-account lookup happen
  // even when nothing is presented. The handler then receives a second, freshly made set of
  // credentials.
  auto widget = createGlimperaWidget();
  auto* window = Window::keyWindow();
  if (!widget || !window || !window->rootViewController()) return;
  widget->handleProcessingOrdersWithParentController(window->rootViewController(), makeCredentials());
}

void PXPrintPhotoService::logoutGlimperaWidget() {
  assertOnMain();
  ++logouts_;
  GLWLoginWrapper::logout();
}

// ---- order notifications ----

void PXPrintPhotoService::orderProcessing(const Notification& n) {
  const std::string order = textOf(n, "glwOrderId");
  const Value* progress = n.userInfo.find("glwProgress");
  if (progress && progress->isNumber()) {
    const float p = static_cast<float>(progress->doubleValue());
    // The 0.09–0.11 band catches a progress of 0.1 despite float rounding. insert(...).second is
    // true only the first time an order id is seen, so order A at 0.1 empties the list once, and a
    // later 0.1 for A keeps photos added since.
    if (p >= 0.09f && p <= 0.11f && emptiedForOrders_.insert(order).second) removeAllPhotosFromPrintList();
  }
  const std::string indicator = textOf(n, "glwProgressIndicator");
  // Shown only when both the order id and the indicator are non-empty; the other handlers display
  // their text even with an empty order id.
  if (!order.empty() && !indicator.empty())
    display(stringWithFormat("冲印订单%@,%@", order.c_str(), indicator.c_str()));
}

void PXPrintPhotoService::orderCompleted(const Notification& n) {
  display(stringWithFormat("冲印订单%@下单成功", textOf(n, "glwOrderId").c_str()));
}

void PXPrintPhotoService::orderCancelling(const Notification& n) {
  display(stringWithFormat("冲印订单%@正在取消", textOf(n, "glwOrderId").c_str()));
}

void PXPrintPhotoService::orderCancelSucceeded(const Notification& n) {
  display(stringWithFormat("冲印订单%@取消成功,闪鹬会自动退款给您", textOf(n, "glwOrderId").c_str()));
}

void PXPrintPhotoService::orderCancelFailed(const Notification& n) {
  display(stringWithFormat("冲印订单%@取消失败", textOf(n, "glwOrderId").c_str()));
}

void PXPrintPhotoService::resetForTesting() {
  // Clears only the button and the emptied-order set; the observers and the sign-out count remain.
  if (button_) button_->removeFromSuperview();
  button_.reset();
  emptiedForOrders_.clear();
}
