/*
 * Shows the signed-in account's name, storage bar and usage text, and the counts of backed-up
 * photos and contacts. nibContents builds the view tree in code under the registered nib name, and
 * instance loads it and calls initialize. initialize colours the views, seeds QMUserInfo from
 * values cached in the database, subscribes to user-info and address-book notifications and fills
 * the labels. Each user-info answer is parsed, written to the database cache and QMUserInfo, then
 * redrawn by updateUserInfo.
 */
#include "shell/PXAccountInfoView.h"

#include <cmath>

#include "app/Categories/FoundationExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "contacts/QMAddressBookManager.h"
#include "platform/core/check.h"
#include "platform/text/string_ops.h"
#include "platform/ui/font.h"
#include "platform/ui/storyboard.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/QMUserInfo.h"

using namespace platform;

namespace {

std::shared_ptr<Label> makeLabel(const Rect& frame, double size) {
  auto label = std::make_shared<Label>(frame);
  label->setFont(Font::systemFontOfSize(size));
  label->setTextAlignment(TextAlignment::Center);
  return label;
}

// A number of the answer as text: a text as it stands, a number in decimal,
// anything else "0".
std::string countText(const Value& value) {
  if (value.isText()) return value.stringValue();
  if (value.isInteger()) return std::to_string(value.intValue());
  // A non-integer number is truncated toward zero, e.g. 12.9 gives "12".
  if (value.isNumber()) return std::to_string(static_cast<long long>(value.doubleValue()));
  return "0";
}

}  // namespace

void QMRegisterAccountInfoViewNib() { Nib::registerNib(kPXAccountInfoViewNibName, &PXAccountInfoView::nibContents); }

std::vector<std::shared_ptr<Responder>> PXAccountInfoView::nibContents(Responder*) {
  // The design width is a fixed 320 points; the flexible width of the view and the flexible side
  // margins of each child keep the labels centred when the view is resized.
  auto view = std::make_shared<PXAccountInfoView>(Rect::make(0, 0, 320, kPXAccountInfoViewHeight));
  view->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  auto name = makeLabel(Rect::make(20, 60, 280, 24), 17);
  auto bar = std::make_shared<ProgressView>(Rect::make(40, 100, 240, 2));
  auto usage = makeLabel(Rect::make(20, 108, 280, 20), 13);
  auto photos = makeLabel(Rect::make(20, 150, 130, 24), 17);
  auto photosTitle = makeLabel(Rect::make(20, 174, 130, 20), 12);
  photosTitle->setText("已备份照片");
  auto contacts = makeLabel(Rect::make(170, 150, 130, 24), 17);
  auto contactsTitle = makeLabel(Rect::make(170, 174, 130, 20), 12);
  contactsTitle->setText("已备份联系人");
  for (const std::shared_ptr<View>& v :
       std::vector<std::shared_ptr<View>>{name, bar, usage, photos, photosTitle, contacts, contactsTitle}) {
    v->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin);
    view->addSubview(v);
  }
  for (const auto& title : {photosTitle, contactsTitle}) title->setTextColor(Color::white(1, 0.7));
  usage->setTextColor(Color::white(1, 0.7));
  // The outlets are filled only here; initialize and updateUserInfo reach them through accessors
  // whose results they null-check before use.
  view->userName_ = name;
  view->usage_ = bar;
  view->usageText_ = usage;
  view->photos_ = photos;
  view->contacts_ = contacts;
  return {view};
}

std::shared_ptr<PXAccountInfoView> PXAccountInfoView::instance() {
  auto objects = Nib::loadNibNamed(kPXAccountInfoViewNibName, nullptr);
  // A failed load, or a first object of another type, yields nullptr and initialize is skipped.
  auto view = objects.empty() ? nullptr : std::dynamic_pointer_cast<PXAccountInfoView>(objects.front());
  if (view) view->initialize();
  return view;
}

PXAccountInfoView::PXAccountInfoView(const Rect& frame) : View(frame) {}

void PXAccountInfoView::initialize() {
  assertOnMain();
  const Color text = Color::white(1, 0.7);
  if (auto* name = userNameTextLabel()) name->setTextColor(text);
  if (auto* bar = usageProgressView()) {
    bar->setTrackTintColor(Color::white(1, 0.4));
    bar->setProgressTintColor(colorWithHexValue(0x26A6F8));
  }
  if (auto* photos = photosCountTextLabel()) photos->setTextColor(text);
  if (auto* contacts = contactsCountTextLabel()) contacts->setTextColor(text);

  // Cached numbers go into QMUserInfo before the first updateUserInfo, so the labels show the last
  // stored values until a new answer arrives.
  loadCachedNumbers();

  // The observers hold only a weak reference, so they do not keep the view alive and do nothing
  // once it is gone; shared_from_this needs the view already owned by a shared_ptr, which
  // nibContents provides through make_shared.
  const std::weak_ptr<PXAccountInfoView> weak = std::static_pointer_cast<PXAccountInfoView>(shared_from_this());
  qm_observe(kNotifiGetUserInfoFinish, [weak](const Notification& n) {
    if (auto self = weak.lock()) self->userInfoDidFinish(n);
  });
  qm_observe(kNotifiPingAddressbook, [weak](const Notification& n) {
    auto self = weak.lock();
    if (self && isResultOK(n)) self->showContactsCount();
  });

  updateUserInfo();
  showContactsCount();
}

void PXAccountInfoView::loadCachedNumbers() {
  auto db = QMDBManager::sharedInstance();
  if (!db) return;
  auto total = db->metaValueForKey(kPXUserInfoTotalSpaceKey);
  auto used = db->metaValueForKey(kPXUserInfoUsedSpaceKey);
  auto photos = db->metaValueForKey(kPXUserInfoSavedImageCountKey);
  // A part of the numbers would mix two answers: only all three are taken.
  if (!total || !used || !photos) return;
  QMUserInfo& user = QMUserInfo::getInstance();
  user.setTotalSpace(*total);
  user.setUsedSpace(*used);
  user.setSavedImageCount(*photos);
  user.synchronize();
}

void PXAccountInfoView::userInfoDidFinish(const Notification& notification) {
  if (!isResultOK(notification)) return;
  auto result = QMNotification::fromUserInfo(notification.userInfo);
  if (!result) return;
  const Value& data = result->extraData["DATA"];
  if (!data.isDict()) return;
  QMUserInfo& user = QMUserInfo::getInstance();
  const Value& pictures = data["pictureInfo"];
  if (pictures.isList()) {
    const auto& list = pictures.list();
    // pictureInfo is read by position: element 0 is the saved image count and element 1 the saved
    // space size; a missing element becomes "0".
    user.setSavedImageCount(list.size() > 0 ? countText(list[0]) : "0");
    user.setSavedSpaceSize(list.size() > 1 ? countText(list[1]) : "0");
  } else {
    user.setSavedImageCount("0");
    user.setSavedSpaceSize("0");
  }
  // A missing or non-numeric total or used becomes "0"; a total of "0" makes usageFraction return
  // 0, so the bar is empty.
  const std::string total = countText(data["total"]);
  const std::string used = countText(data["used"]);
  // The three keys are written together because loadCachedNumbers uses them only when all three
  // are present; without a database the answer still updates QMUserInfo.
  if (auto db = QMDBManager::sharedInstance()) {
    db->setMetaValue(Value(total), kPXUserInfoTotalSpaceKey);
    db->setMetaValue(Value(used), kPXUserInfoUsedSpaceKey);
    db->setMetaValue(Value(user.savedImageCount()), kPXUserInfoSavedImageCountKey);
  }
  user.setTotalSpace(total);
  user.setUsedSpace(used);
  user.synchronize();
  updateUserInfo();
}

double PXAccountInfoView::usageFraction(const std::string& used, const std::string& total) {
  const double t = doubleValue(total);
  // Zero, negative, NaN or infinite totals give 0 instead of dividing; e.g. used and total parsing
  // as 512 and 2048 give 0.25.
  if (!(t > 0) || std::isinf(t)) return 0;
  const double fraction = doubleValue(used) / t;
  // A used value that parses as NaN or infinity also ends here as 0.
  return std::isfinite(fraction) ? fraction : 0;
}

void PXAccountInfoView::updateUserInfo() {
  assertOnMain();
  const QMUserInfo& user = QMUserInfo::getInstance();
  if (auto* name = userNameTextLabel()) name->setText(user.userName());
  const std::string used = user.usedSpace(), total = user.totalSpace();
  if (auto* bar = usageProgressView()) bar->setProgress(usageFraction(used, total));
  if (auto* usage = usageTextLabel())
    usage->setText(CommonUtil::formativeDiskSize(longLongValue(used)) + "/" +
                   CommonUtil::formativeDiskSize(longLongValue(total)));
  if (auto* photos = photosCountTextLabel()) {
    const std::string count = user.savedImageCount();
    photos->setText(count.empty() ? "0" : count);
  }
}

void PXAccountInfoView::showContactsCount() {
  // Also run on each address-book ping with an OK result, so the contact count is read again each
  // time.
  if (auto* contacts = contactsCountTextLabel())
    contacts->setText(std::to_string(QMAddressBookManager::sharedInstance().contactNumber()));
}
