// PXPrintPhotoService: the album module's entry into photo printing, one per
// process.
//
// - The print list: the photos a user chose to print, as photo ids (a
//   stored picture's remote id, else the camera-roll asset URL), kept per
//   drive user in "photosToPrint.txt" of the user's data folder as a keyed
//   archive whose root is a list of texts. No copy is held in memory: every
//   call reads the file and writes it back whole. A missing, damaged or
//   truncated file reads as the empty list (a damaged one with a log line);
//   an emptied list is written as an empty list, never deleted. Adding
//   (`addPhotosToPrint`) rewrites the list from the photos its ids still
//   load (`PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos`): ids of
//   deleted photos drop out, a camera-roll id whose photo now has a stored
//   copy becomes the picture's remote id, and new photos are appended unless
//   their remote id or asset URL is already listed.
// - The floating print-list button (40 x 40 at x 10, 100 points above the
//   bottom of the side-menu container's content view) with its red count
//   badge (a label, tag `kPXPrintBadgeTag`: "%i" ids, 10·L + 10 wide for L
//   digits, 20 high, at y -10, centred on the button's right edge). Shown
//   only while the list is not empty; tapping it presents the print screen.
// - The print kit's entry objects (`createGlimperaWidget`, with the user's
//   bound print account as "userId" when the drive knows one;
//   `createGlimperaWidgetWithoutUI`), with the partner credentials of the
//   environment table (PXPrintPartnerCredentials.h).
// - The kit's order notifications as status-bar texts; the progress of an
//   order between 0.09 and 0.11 (the start of its processing) empties the
//   list, at most once per order number, so a later 0.1 of the same order
//   keeps photos added meanwhile.
// - `cancelFailedPayedOrderInCache` lets the kit offer the orders still to
//   handle; `logoutGlimperaWidget` signs the kit's user out.
//
// Threads: main thread only (the kit posts its notifications there).
// `createGlimperaWidget` and `cancelFailedPayedOrderInCache` block for the
// print-account request (PXPrintClient.h, time-limited).
// Ownership: the shared service lives for the process; it owns the button.
// Failure: a list that cannot be written is logged and left as it was;
// without a signed-in user's database the list reads as empty and writes
// nothing; without partner credentials no entry object is made (nullptr).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/notification_center.h"
#include "platform/image/geometry.h"
#include "print/GLWWidget.h"

namespace platform {
class Button;
class View;
}  // namespace platform
class PXPhoto;

inline constexpr std::array<const char*, 5> kGLWOrderNotifications = {
    "glwOrderProcessing", "glwOrderCompleted", "glwOrderCancelling", "glwOrderCancelSucceeded",
    "glwOrderCancelFailed"};
inline constexpr const char* kPXPrintListFileName = "photosToPrint.txt";
inline constexpr int kPXPrintBadgeTag = 888;
inline constexpr const char* kPXPrintClientName = "PrintoApp";
inline constexpr const char* kPXPrintURLType = "PXPrintoApp";
inline constexpr const char* kPXPrintLocale = "zh_Hans_CN";

class PXPrintPhotoService : public GLWWidgetDelegate {
 public:
  static PXPrintPhotoService& sharedInstance();
  // Whether `sharedInstance` has made the service.
  static bool exists();

  // The print id of a photo: its remote id, else its asset URL ("" for none).
  static std::string printIdOf(const PXPhoto& photo);

  // The list file of the signed-in user, or nothing.
  std::optional<std::string> listFilePath() const;
  std::vector<std::string> photoIDsToPrint() const;
  // Writes the whole list; false (logged) when it cannot.
  bool writePhotoIDsToPrint(const std::vector<std::string>& ids) const;

  void addPhotosToPrint(const std::vector<std::shared_ptr<PXPhoto>>& photos);
  // The same from print ids.
  void addPhotoIDsToPrint(const std::vector<std::string>& ids);
  bool isPhotoIDSaved(const std::string& photoId) const;
  void removeAllPhotosFromPrintList();

  void showPrintListButton() { showPrintListButtonAndRefreshBadge(true); }
  void showPrintListButtonAndRefreshBadge(bool refresh);
  void hidePrintListButton();
  platform::Rect printListButtonFrame() const;
  std::shared_ptr<platform::View> printButtonParentView() const;
  const std::shared_ptr<platform::Button>& btnPresentPrintController() const { return button_; }
  void doPresentPrintList();

  std::optional<GLWCredentialsByWebsite> makeCredentials() const;
  std::shared_ptr<GLWWidget> createGlimperaWidget();
  std::shared_ptr<GLWWidget> createGlimperaWidgetWithoutUI();
  void cancelFailedPayedOrderInCache();
  void logoutGlimperaWidget();
  // How many sign-outs the service has passed to the kit.
  int logoutCount() const { return logouts_; }

  void orderProcessing(const platform::Notification& n);
  void orderCompleted(const platform::Notification& n);
  void orderCancelling(const platform::Notification& n);
  void orderCancelSucceeded(const platform::Notification& n);
  void orderCancelFailed(const platform::Notification& n);

  // For tests: forgets the button and the orders already emptied for.
  void resetForTesting();

  PXPrintPhotoService(const PXPrintPhotoService&) = delete;
  PXPrintPhotoService& operator=(const PXPrintPhotoService&) = delete;

 private:
  PXPrintPhotoService();
  // The ids of the photos that `ids` load, in the loader's order.
  static std::vector<std::string> reloadedIds(const std::vector<std::string>& ids);
  void makeButton();

  std::vector<platform::Observation> observations_;
  std::shared_ptr<platform::Button> button_;
  std::set<std::string> emptiedForOrders_;
  int logouts_ = 0;
};
