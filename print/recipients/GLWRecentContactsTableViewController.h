// GLWRecentContactsTableViewController: the "RECENT" panel of the contact
// list, a small table of the recipients used lately (newest first, one
// address each), made by the list screen, which puts the controller's table
// in its panel. Rows are 63 points high on every device, in the list's cell
// layouts (the multi-recipient one with its check box in "mailForMe"); a
// row's box is ticked when the kit's recipient set holds the contact's
// address-book view (equal in every field).
//
// A pick in "mailForMe" posts "glwContactSelectedNotification" (the
// contact, marked selected, and its cell; see GLWRecipientNotifications.h)
// for the list to tick or untick it, without a check. In any other order the
// contact becomes the kit's order address and the order summary follows, or
// first the contact edit screen in its return-address mode ("RETURN
// ADDRESS") for a signature pack (product type 1003) while the kit has no
// return address. `notifyContactEdited` takes an edited recent contact's
// names and address back into its row (the list registers it while
// corrections are made).
//
// Threads: main thread. Ownership: the list screen owns the controller; the
// table holds it weakly as data source and delegate; it holds its contacts.
// Failure: rows out of range and contacts without address are shown as
// "No Name" / "No Address" or ignored; nothing raises.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/notification_center.h"
#include "platform/ui/table_view_controller.h"
#include "print/recipients/GLWAddress.h"
#include "print/screens/GLWKitScreens.h"

class GLWRecentContactsTableViewController : public platform::TableViewController, public GLWKitScreenDelegate {
 public:
  GLWRecentContactsTableViewController() = default;
  ~GLWRecentContactsTableViewController() override;

  const std::vector<std::shared_ptr<GLWPeople>>& recentContactList() const { return recentContactList_; }
  void setRecentContactList(std::vector<std::shared_ptr<GLWPeople>> list) { recentContactList_ = std::move(list); }
  const std::string& orderType() const { return orderType_; }
  void setOrderType(std::string type) { orderType_ = std::move(type); }

  // The project is a signature pack / the kit has a return address.
  static bool isSignaturePack();
  static bool hasReturnAddress();
  // The contact's address-book view: its first address, marked as a row of
  // this table at `row`.
  std::shared_ptr<GLWAddressBook> addressBookViewAt(std::int64_t row) const;

  // The person takes the contact's names and the seven fields of its
  // address into its first address.
  static void takeContactData(GLWPeople& person, const GLWAddressBook& contact);
  // An edited contact comes back ("glwContactEditedNotification").
  void notifyContactEdited(const platform::Notification& notification);

  // Table data source and delegate.
  std::int64_t numberOfSectionsInTableView(platform::TableView&) override { return 1; }
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& table, std::int64_t section) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
    return 63;
  }
  std::optional<double> tableViewHeightForHeaderInSection(platform::TableView&, std::int64_t) override { return 0; }
  std::optional<double> tableViewHeightForFooterInSection(platform::TableView&, std::int64_t) override { return 0; }
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                         platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath indexPath) override;

 private:
  std::vector<std::shared_ptr<GLWPeople>> recentContactList_;
  std::string orderType_;
};
