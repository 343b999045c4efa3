// PXAccountInfoView: the account screen's header (laid out by the nib
// "PXAccountInfoView", registered by `QMRegisterAccountInfoViewNib`): the
// user's name, a bar of the used space over the total, "used/total" in
// display units, the number of photos backed up and the number of contacts
// the service keeps.
//
// `instance` loads the nib and calls `initialize`, which
//   1. colours the outlets (texts white at 0.7 alpha, the bar's track white
//      at 0.4, its fill 0x26A6F8);
//   2. seeds the user record from the per-user database's metadata
//      ("userInfoTotalSpace", "userInfoUsedSpace", "userInfoSavedImageCount")
//      only when all three are present, and saves the record, so the last
//      known numbers show at once;
//   3. observes "notifi_getuserinfo_finish" (a successful answer's "DATA":
//      "pictureInfo" [photo count, photo bytes] into the record, "0" for each
//      that is missing; "total" and "used" into the metadata and the record,
//      with the photo count; the record saved; the header updated; a failed
//      answer, or one without a "DATA" dictionary, changes nothing) and
//      "notifi_ping_addressbook" (a successful answer shows the contacts
//      manager's `contactNumber`);
//   4. shows the record (`updateUserInfo`) and the contact count.
// `updateUserInfo`: the name (empty without one); the bar at used / total,
// empty when the total is 0, missing or no number; the usage text
// "<used>/<total>" through CommonUtil::formativeDiskSize (a text that is no
// number counts 0); the photo count, "0" without one.
//
// Threads: main thread only. Ownership: the view owns its observers (they
// end with it and hold it weakly); the outlets are held weakly, the view
// tree owns them.
// Failure: none raised; bad answers change nothing (above).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Categories/QMObservers.h"
#include "platform/core/value.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/view.h"

inline constexpr const char* kPXAccountInfoViewNibName = "PXAccountInfoView";
inline constexpr const char* kPXUserInfoTotalSpaceKey = "userInfoTotalSpace";
inline constexpr const char* kPXUserInfoUsedSpaceKey = "userInfoUsedSpace";
inline constexpr const char* kPXUserInfoSavedImageCountKey = "userInfoSavedImageCount";
inline constexpr double kPXAccountInfoViewHeight = 220;

// Registers the nib "PXAccountInfoView".
void QMRegisterAccountInfoViewNib();

class PXAccountInfoView : public platform::View, public QMObservers {
 public:
  static std::shared_ptr<PXAccountInfoView> instance();
  explicit PXAccountInfoView(const platform::Rect& frame = {});

  void initialize();
  void updateUserInfo();

  platform::Label* userNameTextLabel() const { return userName_.lock().get(); }
  platform::ProgressView* usageProgressView() const { return usage_.lock().get(); }
  platform::Label* usageTextLabel() const { return usageText_.lock().get(); }
  platform::Label* photosCountTextLabel() const { return photos_.lock().get(); }
  platform::Label* contactsCountTextLabel() const { return contacts_.lock().get(); }

  // The bar's value for a used and a total text (0 when the total is no
  // positive number).
  static double usageFraction(const std::string& used, const std::string& total);
  // The nib's contents: the view with its outlets, not yet initialized.
  static std::vector<std::shared_ptr<platform::Responder>> nibContents(platform::Responder* owner);

 private:
  void loadCachedNumbers();
  void userInfoDidFinish(const platform::Notification& notification);
  void showContactsCount();

  std::weak_ptr<platform::Label> userName_;
  std::weak_ptr<platform::ProgressView> usage_;
  std::weak_ptr<platform::Label> usageText_;
  std::weak_ptr<platform::Label> photos_;
  std::weak_ptr<platform::Label> contacts_;
};
