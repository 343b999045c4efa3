// GLWKitContactListController: the print kit's recipient list (the screen
// factory's screen 10), made from the contact collection's context
// ("contactList", "recentContactList", "myAddress", "orderType"). One
// scrolling page shows the user's own address, the newest recent recipient,
// the sign-in panel (not signed in with an account of one's own, no guest
// checkout), the note that the device's contacts may not be read (access
// denied) and "ALL CONTACTS": the people sorted, filtered and grouped under
// the index (GLWContactListTable), searched as the text changes. The page
// and the table hand scrolling to each other. After a sign-in the list is
// reloaded through a new contact collection (`cw`, one process-wide slot,
// keeps the last wrapper started). "mailForMe" orders use the
// multi-recipient cell with its check box.
//
// The recipient selection: in "mailOrder" a tapped contact is checked by
// the address rules, saved to the account's address book (an existing one,
// CONTACT_ALREADY_EXISTS, under its id) and made the order address; the own
// address goes straight on. In "mailForMe" a tapped contact is checked and
// its postal code looked up (GLWLocationByZipCodeTask; the province and the
// country must equal the place's exactly; a failed lookup does not hold it
// back), then ticked into the kit's recipient set (e-mail cleared) through
// "glwContactSelectedNotification" (GLWRecipientNotifications.h); a ticked
// one is unticked by a tap. The header shows "n SELECTED" and a Done button
// while the set is not empty; Done saves the set as an address group and
// goes on to the order summary. A code-47 answer gives each contact the id
// at its position; one that needs correcting shows "Whoops!" and the list
// stays, listening for edited contacts. A contact that fails a check opens
// the edit screen with its error keys.
//
// GLWKitContactListCell: a contact row of one of the two layouts
// "GLWKitContactListCell" and "GLWKitContactListMultiCell" (their tablet
// variants by `deviceNibName`), name, address line, separators and arrow or
// check box.
//
// The layouts are nibs registered by `GLWRegisterRecipientNibs` (the print
// module's registering call); a screen loaded before that registers them.
//
// Threads: main thread. Ownership: the screen owns its views; tables,
// search bar and page hold it weakly as data source and delegates; the
// contact collection holds it weakly. Failure: a failed collection shows
// the plain alert "Contact Collection Failed"; missing fields show as
// "No Name" / "No Address"; nothing raises.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "print/GLWLoginWrapper.h"
#include "print/recipients/GLWContactCollectionWrapper.h"
#include "print/orders/GLWLocationByZipCode.h"
#include "print/recipients/GLWContactListTable.h"
#include "print/recipients/GLWRecentContactsTableViewController.h"
#include "print/screens/GLWKitScreens.h"

inline constexpr const char* kGLWContactListCellNib = "GLWKitContactListCell";
inline constexpr const char* kGLWContactListMultiCellNib = "GLWKitContactListMultiCell";

// Registers the layouts of the contact list, its cells and the contact
// edit screen (phone and tablet).
void GLWRegisterRecipientNibs();

class GLWKitContactListCell : public platform::TableViewCell {
 public:
  explicit GLWKitContactListCell(std::string reuseIdentifier = {});
  // A cell from the nib `nibName`; nullptr when it makes no cell.
  static std::shared_ptr<GLWKitContactListCell> loadFromNib(const std::string& nibName);

  // Adds (the main screen's width - 320) to the view's width.
  static void adjustViewWidthToScreenWidth(platform::View& view);
  // The arrow 5 points right of the name label.
  void placeArrow();
  void isLastCell(bool) {}

  std::shared_ptr<platform::Label> cellLabel, cellAddressLabel;
  std::shared_ptr<platform::ImageView> cellLine, checkboxImgView, arrowImageView;
  std::shared_ptr<platform::View> thickLine;
};

class GLWKitContactListController : public GLWKitScreen,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate,
                                    public platform::SearchBarDelegate,
                                    public GLWContactCollectionWrapperDelegate,
                                    public GLWLoginWrapperDelegate,
                                    public GLWLocationByZipCodeTaskDelegate {
 public:
  GLWKitContactListController(std::optional<std::string> layoutName, platform::Value context);
  ~GLWKitContactListController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // Actions.
  void dismissController();
  void dismissKeyboard();
  void loginUser();
  // The tips screen the factory does not offer: no effect.
  void showTips() {}
  void changeAccount();
  // The recipient selection (GLWRecipientSelection.cpp): a tap on a contact
  // row, on the own address and on the add button.
  void selectMyAddress();
  void addContact();
  void handleAddressSelection(const std::shared_ptr<GLWPeople>& person);
  // The postal-code check of a contact ("mailForMe").
  void validateAddressBookWithGoogleAPI(const std::shared_ptr<GLWAddressBook>& contact);
  // The edit screen with the contact and the fields to correct.
  void editInvalidAddress(const std::shared_ptr<GLWAddressBook>& contact, const std::vector<std::string>& errors);
  // "glwContactSelectedNotification" ("mailForMe"): tick or untick.
  void notifyNewMultiContactSelect(const platform::Notification& notification);
  // "glwContactEditedNotification": an edited contact comes back.
  void notifyContactEdited(const platform::Notification& notification);
  void updateHeaderAfterContactSelection();
  // The navigation bar's Done: the recipient set as an address group.
  void doneSelectingContacts();
  static bool imageIsEqualTo(const platform::ImagePtr& a, const platform::ImagePtr& b);
  static bool isContactAlreadyExistsError(const platform::Error& error);
  // The answers of the save tasks.
  void saveAddressBookSuccededWithData(const std::shared_ptr<GLWAddressBook>& saved);
  void saveAddressBookFailedWithError(const platform::Error& error);
  void saveAddressGroupSuccededWithData();
  void saveAddressGroupFailedWithError(const platform::Error& error);
  // GLWLocationByZipCodeTaskDelegate
  void locationSucceededWithData(const std::shared_ptr<GLWLocationByZipCode>& location) override;
  void locationFailedWithError(const platform::Error& error) override;

  void refreshContactList();
  void setInteractionEnabled(bool enabled);
  void insertNewContactRowInTable(const std::shared_ptr<GLWPeople>& person);
  bool isCountryInternationalForContact(const GLWPeople& person) const;

  // GLWContactCollectionWrapperDelegate
  void contactCollectionSuccessful(const std::optional<GLWPeopleList>& list) override;
  void contactCollectionFailed(const platform::Error& error) override;
  // GLWLoginWrapperDelegate
  void loginWrapperLoginSucceeded() override;
  void loginWrapperLoginFailedWithError(const platform::Error&) override {}

  // Table data source and delegate (the contact table).
  std::int64_t numberOfSectionsInTableView(platform::TableView& table) override;
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& table, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                         platform::IndexPath indexPath) override;
  std::optional<std::string> tableViewTitleForHeaderInSection(platform::TableView& table,
                                                              std::int64_t section) override;
  std::vector<std::string> sectionIndexTitlesForTableView(platform::TableView& table) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                                         platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForHeaderInSection(platform::TableView& table, std::int64_t section) override;
  std::optional<double> tableViewHeightForFooterInSection(platform::TableView&, std::int64_t) override { return 0; }
  std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& table,
                                                                 std::int64_t section) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath indexPath) override;
  void scrollViewDidScroll(platform::ScrollView& scrollView) override;
  // Search bar.
  void searchBarTextDidChange(platform::SearchBar& bar, const std::string& text) override;
  void searchBarSearchButtonClicked(platform::SearchBar& bar) override { dismissKeyboard(); }

  // State (tests and the recipient selection read it).
  const std::string& orderType() const { return orderType_; }
  const std::vector<std::string>& charIndex() const { return charIndex_; }
  const GLWPeopleSections& groupedContactList() const { return groupedContactList_; }
  const std::optional<GLWPeopleSections>& filteredTableData() const { return filteredTableData_; }
  const GLWPeopleList& inputContactList() const { return inputContactList_; }
  const GLWPeopleList& recentContactList() const { return recentContactList_; }
  const std::shared_ptr<GLWAddressBook>& myAddress() const { return myAddress_; }
  const std::shared_ptr<GLWAddressBook>& selectedContact() const { return selectedContact_; }
  const std::optional<platform::IndexPath>& selectedIndex() const { return selectedIndex_; }
  const std::shared_ptr<GLWRecentContactsTableViewController>& recentContactsController() const {
    return recentContactsController_;
  }
  bool isRefreshNeeded() const { return isRefreshNeeded_; }
  void setIsRefreshNeeded(bool value) { isRefreshNeeded_ = value; }
  // The last contact collection started by a contact list.
  static const std::shared_ptr<GLWContactCollectionWrapper>& cw();

  // Outlets.
  std::shared_ptr<platform::Toolbar> kbdToolbar;
  std::shared_ptr<platform::BarButtonItem> doneBtn;
  std::shared_ptr<platform::ScrollView> baseScrollView;
  std::shared_ptr<platform::TableView> sfContactListTableView, recentContactsTableView;
  std::shared_ptr<platform::SearchBar> searchBar;
  std::shared_ptr<platform::View> myAddressView, myLoginView, mainLabelView, recentContactsView, myContactsView,
      contactButtonView;
  std::shared_ptr<platform::Button> myAddressButton, loginBtn, addContactButton, showTipsButton;
  std::shared_ptr<platform::Label> myAddressLabel, myAddressValue, myAddressNameValue, loginBtnLabel, loginLabel,
      mainLabel, recentContactsTitle, myContactsTitle;
  std::shared_ptr<platform::ImageView> myAddrDiscloseImg, myAddrCheckImg, dividerView, dividerRetailerView,
      dividerRetailerListView;

 private:
  friend std::vector<std::shared_ptr<platform::Responder>> contactListNib(platform::Responder*, double);
  std::shared_ptr<GLWKitContactListController> self();
  bool mailForMe() const { return orderType_ == "mailForMe"; }
  const GLWPeopleSections& dataInUse() const { return filteredTableData_ ? *filteredTableData_ : groupedContactList_; }
  void rebuildGroups();
  void adjustViewWidthToScreenWidth(platform::View& view) const;
  void setupSearchBar();
  void setupMyAddressView();
  void setupRecentContactsView();
  void setupMyContactsView();
  void positionMyContactsView();
  void setMainLabel();
  void startCollection(bool allowLoginScreen);
  // The credentials rule: the guest's while signed in with the kit's guest.
  static std::shared_ptr<GLWAuthentication> taskAuth();
  void proceedWithSavedContact(const std::shared_ptr<GLWAddressBook>& saved);
  void showOrderSummary();
  void observeSelections();

  platform::Size screenSize_;
  bool isRefreshNeeded_ = false;
  double pageLastContentOffset_ = 0, tableLastContentOffset_ = 0;
  GLWPeopleSections groupedContactList_;
  std::vector<std::string> charIndex_;
  std::optional<GLWPeopleSections> filteredTableData_;
  GLWPeopleList inputContactList_, recentContactList_;
  std::shared_ptr<GLWAddressBook> myAddress_;
  std::string orderType_;
  std::shared_ptr<GLWLoginWrapper> loginWrapper_;
  // The recipient selection's state.
  std::shared_ptr<GLWAddressBook> selectedContact_;
  std::shared_ptr<GLWKitContactListCell> selectedCell_;
  std::optional<platform::IndexPath> selectedIndex_;
  std::shared_ptr<GLWRecentContactsTableViewController> recentContactsController_;
  // The recipient set as the last address group sent it.
  std::vector<std::shared_ptr<GLWAddressBook>> sentContacts_;
};
