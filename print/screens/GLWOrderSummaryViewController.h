// GLWOrderSummaryViewController: the print kit's checkout (order summary),
// the root of the kit's navigation stack (the screen factory's screen 5).
// Under the kit's navigation bar one scrolling column of rows (address,
// product and quantity, shipping, payment method, promotion code, totals)
// and, fixed at the bottom, a bar with the PLACE ORDER button. The order
// being built lives on the kit's controller; the screen takes no context.
//
// - Load (`viewDidLoad`): the navigation items, the layout metrics of the
//   device class (375-point phone, 414-point phone, tablet, other phones;
//   the tablet's area is 540 x 620), the rows stacked from the top of the
//   scroll area, the bottom bar, the content size (the totals row clears
//   the bar by `orderTotalToPlaceButtonView`), then the start-up chain and
//   the province and city list.
// - Layout: the view starts at the top of the navigation controller's view
//   (the window's top on a phone, the form sheet's on a tablet), under the
//   status and navigation bars. Each layout of the view places the scroll
//   area from the navigation bar's bottom (as the bar then lies) to the
//   view's bottom, and the bottom bar at the scroll area's bottom; the
//   rows inside keep their places.
// - Start-up chain: no connection (the shared NetworkMonitor not reachable)
//   shows only the "Network Connection" alert. Otherwise the project
//   detail sheet (skipped, without spinner, when the controller holds one;
//   else with the spinner and the controls off), then app info, prices and
//   shipping options side by side (each skipped when held), joined by
//   `numAPICallsMade`; the last answer, failure or not, calls
//   `remainingTasksCompleted` once. When nothing is left to fetch, it runs
//   at once. A failed detail sheet shows the start-up alert by the
//   error's code (14, 20, 23 or 57, 503, any other) through the screen's UI
//   queue; every start-up alert closes the kit through `cancelOrder`.
// - `remainingTasksCompleted` hands over to the recipients flow
//   (GLWOrderSummaryRecipients.cpp): the mail-delivery wording, then the
//   first recipient (a complete host address, the newest recent address,
//   else the first of the user's contacts by last and display name, never
//   one with a phone on its first address, a duplicate, or a blank name or
//   address), saved to the address book before it becomes the order
//   address (a failed save uses it unsaved). A held detail sheet of another
//   product is fetched again once. The address row's sheet opens the
//   contact screens (12 add/edit, 10 through "Select Address").
// - Refresh (`orderViewWillAppear`, GLWOrderSummaryRefresh.cpp): waits for
//   a grant started outside the checkout, then lays the address out (the
//   rows below move with it), shows placeholders, and decides the account
//   binding (the host's synchronous `bindUserIdWithPlimbo`) and promotion
//   grant; every path ends in the order update. Hints 1000 and 1001 follow
//   their user-defaults flags.
// - Prices (GLWOrderSummaryPricing.cpp): the quantity sheet (1 to 1000),
//   the order update through the order wrapper (the saved order, an order
//   for the saved project, or both from scratch), error 43 closing the kit,
//   one silent retry with a new guest identity, then the pricing alert and
//   the kit closed. An amount of the reply that is missing or negative
//   shows "--" and is logged.
// - Promotion code (GLWOrderSummaryCoupon.cpp): signed-in users only; the
//   code is sent upper-cased on a copy of the saved order; codes 48 to 56
//   are code errors (their text in an alert, the earlier code kept), others
//   go to the order errors; a code the service drops is explained.
// - Account (GLWOrderSummaryAccount.cpp): a signed-in user's menu (my
//   account with the stored e-mail and the coupons, the order history,
//   change account); the alerts' answers (1000 continue stores NO or
//   changes account, 1001 continue stores NO or opens the guest screen,
//   1003 changes account; an untagged alert closes the kit); a change of
//   account shows the kit's sign-in screens over the checkout even for a
//   signed-in user, and a new sign-in drops the saved project and order,
//   shows placeholders and saves the order address as a new contact of the
//   new user (a failed save keeps it) or chooses a recipient anew, then
//   prices again. The order history and coupons are form sheets on a
//   tablet.
// - Tests of the screens over a checkout may keep every checkout at rest
//   after its start-up (`setRestsAfterStartUpForTesting`).
// - Cash on delivery: `parserProvinceCityXML` reads the bundle's province
//   and city list (the whole text of each `cod` element) into `states`;
//   `judgeIsCodSupported` offers it when the contact's province and city
//   (not blank) match a listed city whose cod text is not "null"; the last
//   match decides.
// - Placing (GLWOrderSummaryPlacing.cpp): PLACE ORDER saves the processing
//   record (its segment count kept for the wrapper), then pushes the
//   success screen and hands the order to a new upload wrapper that the
//   controller keeps; a failed save does not stop the order. The payment
//   row's sheet offers the payment service and cash on delivery only when
//   the address allows it and the order costs something; each pricing
//   applies the two rules (no cash on delivery for the address, a free
//   order). The cover is the product picture stretched to the cover size.
// - Keyboard observers exist between `viewDidAppear` and `viewDidDisappear`.
//
// Threads: main thread; the task answers arrive there. The UI queue's
// worker asks `respondsTo` from its own thread (a fixed table).
// Ownership: the screen owns its views, its UI queue, its sheets and its
// listeners; the tasks, the order and contact wrappers and the shipping
// wrapper hold it weakly (through a listener), the alerts and sheets as
// their weak delegate. Failure: every start-up failure ends in
// one alert whose button closes the kit; bad replies never crash it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/text_field.h"
#include "print/Utilities/GLWKeyboardWatcher.h"
#include "print/Utilities/GLWUIQueue.h"
#include "print/recipients/GLWAddress.h"
#include "print/screens/GLWKitScreens.h"

class GLWAuthentication;
class GLWProjectSpec;
class GLWAppInfo;
class GLWMrchPrice;
class GLWShippingOptions;
class GLWShippingOptionsWrapper;
class GLWContactCollectionWrapper;
class GLWOrderSummaryListener;
class GLWOrderSummaryFillListener;
class GLWOrderSummaryPlacingListener;
class GLWOrder;
using GLWPeopleList = std::vector<std::shared_ptr<GLWPeople>>;

class GLWOrderSummaryViewController : public GLWKitScreen,
                                      public platform::AlertViewDelegate,
                                      public platform::TextFieldDelegate,
                                      public platform::ActionSheetDelegate,
                                      public GLWUIQueueTarget {
 public:
  GLWOrderSummaryViewController();
  ~GLWOrderSummaryViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void didReceiveMemoryWarning() override;
  // Places the scroll area (and the bottom bar with it) below the
  // navigation bar, down to the view's bottom.
  void viewDidLayoutSubviews() override;

  // --- start-up chain ---
  bool takeActionBasedOnNetworkConnection(const std::shared_ptr<GLWAuthentication>& auth);
  void projectSpecSucceededWithData(const std::shared_ptr<GLWProjectSpec>& spec);
  void projectSpecFailedWithError(const platform::Error& error);
  void doEverythingElse(const std::shared_ptr<GLWProjectSpec>& spec);
  void appInfoSucceededWithData(const std::shared_ptr<GLWAppInfo>& info);
  void appInfoFailedWithError(const platform::Error& error);
  void mrchPriceSucceededWithData(const std::shared_ptr<GLWMrchPrice>& price);
  void mrchPriceFailedWithError(const platform::Error& error);
  void shippingOptionsWrapperSucceededWithData(const std::shared_ptr<GLWShippingOptions>& options);
  void shippingOptionsWrapperFailedWithError(const platform::Error& error);
  void remainingTasksCompleted();
  void initializationFailed(const platform::Error& error);

  // --- recipients (GLWOrderSummaryRecipients.cpp) ---
  // The product wording of mail delivery on the project.
  void updateDeliveryChoiceView();
  // The first recipient: a complete host address, then the service's
  // contacts (the newest recent address, else the first by name); or, when
  // the detail sheet held is another product's, that sheet fetched again.
  void onGetContacts();
  static void setToNilIfEmpty(GLWAddress& address);
  static std::string trimStrings(const std::string& text);
  // The contact collection's answers.
  void contactCollectionSuccessful(const std::optional<GLWPeopleList>& list);
  void contactCollectionFailed(const platform::Error& error);
  // Saves the person's first address to the address book, then makes it
  // the order address (saved or not) and refreshes.
  void handleAddressSelection(const std::shared_ptr<GLWPeople>& person, bool isRecent);
  void saveAddressBookSuccededWithData(const std::shared_ptr<GLWAddressBook>& contact);
  void saveAddressBookFailedWithError(const platform::Error& error);
  // By `key1`, ties by `key2` ("lastName", "displayName"), ascending,
  // case-insensitive in the user's locale.
  static GLWPeopleList getSortedArrayFrom(const GLWPeopleList& list, const std::string& key1, const std::string& key2);
  // People without a phone on their first address, each base contact once,
  // and never one without a usable name or address.
  static GLWPeopleList filteredListFromSortedList(const GLWPeopleList& sorted);
  // One list per entry of `charIndex`; a key outside the index files nobody.
  std::vector<GLWPeopleList> populateDictionaryWithGroupedDataFromArray(const GLWPeopleList& list) const;
  void populateCharIndex();
  static std::vector<std::string> createDefaultCharArray();
  void addressButtonClicked();
  void goToAddAddressScreen();
  void goToEditAddressScreen();
  void goToSelectAddressScreen();
  // ActionSheetDelegate: the address sheet's answer.
  void actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet, long buttonIndex) override;

  // --- refresh, binding and grant (GLWOrderSummaryRefresh.cpp) ---
  // The summary comes back to the front: refreshes now, or once a grant
  // started outside the checkout says it is complete.
  void orderViewWillAppear();
  int orderViewWillAppearCount() const { return orderViewWillAppearCount_; }
  void refreshOrderView();
  void grantPromotionsSucceededWithData(const platform::Value& result);
  void grantPromotionsFailedWithError(const platform::Error& error);

  // --- quantity and prices (GLWOrderSummaryPricing.cpp) ---
  void photoValueButtonClicked();
  // Prices the order for `quantity` on the service: the saved order's
  // quantity, else an order for the saved project, else both from scratch.
  void updateOrderWithQuantity(std::int32_t quantity);
  void orderRetrieved(const std::shared_ptr<GLWOrder>& order);
  void orderPlaced(const std::shared_ptr<GLWOrder>& order) { orderRetrieved(order); }
  void orderRetrievalFailedWithError(const platform::Error& error);
  void handleError(const platform::Error& error);
  void orderUpdated(const std::shared_ptr<GLWOrder>& order);
  float currentPricePerItem() const;
  void updateForShipTo(const std::shared_ptr<GLWOrder>& order, float pricePerItem);
  static std::string nullGuard(const std::optional<std::string>& text) { return text.value_or(""); }
  // The shipping code every order update uses.
  static std::string shippingCode();

  // --- promotion code (GLWOrderSummaryCoupon.cpp) ---
  void couponCodeButtonClicked();
  void updateCouponCode();
  void saveOrderSucceededWithData(const std::shared_ptr<GLWOrder>& order);
  void saveOrderFailedWithError(const platform::Error& error);
  static bool isCouponError(const platform::Error& error);
  void updateCouponInfoWithErrorText(const std::string& errorText, const std::shared_ptr<GLWOrder>& order);
  void restoreCouponInfoView();
  // TextFieldDelegate
  void textFieldDidBeginEditing(platform::TextField& field) override;

  // --- the account (GLWOrderSummaryAccount.cpp) ---
  // The signed-in user's menu: my account, order history, change account.
  // Nothing when nobody is signed in.
  virtual void displayUserOperationSheet();
  // The menu's answer (only while still signed in).
  void userOperationSheetClickedButtonAtIndex(long index);
  // The kit's sign-in screens over the checkout, even for a signed-in user;
  // the controls stay off until the wrapper answers.
  virtual void changeAccount();
  // The login wrapper's answers. A new sign-in drops what was priced for
  // the previous user, saves the order address for the new one (or chooses
  // a recipient anew) and prices again.
  void loginWrapperLoginSucceeded();
  void loginWrapperLoginFailedWithError(const platform::Error& error);
  void loginWrapperLoginCancelled();
  // The guest e-mail step: the kit's guest registration screen.
  virtual void showGuestEmailTextDialog();
  // 32 lower-case hexadecimal digits of the text's UTF-8 bytes; none for
  // an absent or empty text.
  static std::optional<std::string> md5(const std::optional<std::string>& text);

  // --- placing the order (GLWOrderSummaryPlacing.cpp) ---
  // PLACE ORDER: without an order address only the "Please fill in your
  // address" hint; a guest checkout not signed in goes to the guest step
  // and reports "OrderReviewed"; else the shipping code (the first offered,
  // "UFC" without any) goes on the order, the address becomes the newest
  // recent one, and the processing record (kind 1 cash on delivery, 2 the
  // payment service) is saved with the controls off and the spinner on.
  void placeOrder();
  // The save's two answers do the same: controls back, spinner off, the
  // upload starts (a record the service did not take does not stop the order).
  void saveProcessingOrderSucceededWithData(const platform::Value& result);
  void saveProcessingOrderFailedWithError(const platform::Error& error);
  // Pushes a new success screen and hands the order to a new upload
  // wrapper, which the controller keeps; a detail sheet without surface
  // categories fails that order through its error screen instead.
  void startImageUpload();
  // The shipping row offers no choice.
  void shippingButtonClicked() {}
  // The cover: the picture stretched to `coverWidth` x `coverHeight`
  // points (scale 1), as JPEG at quality 1.0; nothing for data that does
  // not decode (the cover keeps its default picture).
  std::optional<platform::Bytes> sizeImageData(const platform::Bytes& data) const;
  // The controller's image data on the cover, or the default picture.
  void setCoverImage();

  // --- payment choice (GLWOrderSummaryPlacing.cpp) ---
  // Opens the payment sheet ("Coinlo" 0, "Cash on Delivery" 1) only when
  // cash on delivery is supported and the order's total is above 0.
  void payMethodButtonClicked();
  void payOptionSheetClickedButtonAtIndex(long buttonIndex);
  void coinloSheetButtonClicked();
  void codSheetButtonClicked();
  // At every pricing: the row follows the choice; an address without cash
  // on delivery hides the arrow and forces the payment service; a total of
  // 0 hides the arrow and forces cash on delivery (this rule wins).
  void applyPaymentRules(const GLWOrder& order);
  // The start-up chain's hand-over to the recipients flow and the recorded
  // actions above, in order.
  const std::vector<std::string>& handOvers() const { return handOvers_; }
  // Tests of the screens the kit opens over a checkout: every checkout
  // rests after its start-up (the hand-over and the returns to the front
  // are recorded and counted, nothing more). Off unless a test sets it.
  static void setRestsAfterStartUpForTesting(bool rests);
  static bool restsAfterStartUpForTesting();

  // --- controls and closing ---
  void enableControls(bool enabled);
  // Closes the kit.
  virtual void cancelOrder();

  // --- cash on delivery ---
  void parserProvinceCityXML();
  void judgeIsCodSupported(const GLWAddressBook* contact);

  // AlertViewDelegate: the account alert, the hints 1000 and 1001, the
  // change-account question 1003; any other alert closes the kit.
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;
  // GLWUIQueueTarget
  bool respondsTo(std::string_view selector) const override;
  void perform(std::string_view selector, const platform::Value& first, const platform::Value& second) override;

  // --- layout metrics (set at load) ---
  struct Metrics {
    platform::Size appScreenSize, navigationBarSize;
    double gapToLeftEdge = 0, gapToTopEdge = 0, hCoverToAddressButton = 0, vAddressLabelsGap = 0,
           hAddressLabelsToArrow = 0, originalAddressButtonHeight = 0, coverWidth = 0, coverHeight = 0,
           addressLineHeight = 0, arrowWidth = 0, arrowHeight = 0, arrowGapToRightEdge = 0,
           photoValueButtonHeight = 0, photoLineHeight = 0, hPhotoTypeToLeftEdge = 0, vPhotoValueTwoLabelsGap = 0,
           vPhotoValueThreeLabelsGap = 0, placeOrderButtonHeight = 0, placeButtonToLeft = 0,
           placeButtonToViewBottom = 0, scrollFadeDividerHeight = 0, toolbarHeight = 0, flexibleSpaceWidth = 0,
           orderTotalToPlaceButtonView = 0, scrollViewLastViewToKeyboard = 0;
    platform::Rect segmentedControlFrame;
    platform::Size mKeyBoardSize;
  };
  const Metrics& metrics() const { return m_; }

  // --- views ---
  std::shared_ptr<platform::ScrollView> mainScrollView;
  std::shared_ptr<platform::View> addressView;
  std::shared_ptr<platform::ImageView> coverImageView;
  std::shared_ptr<platform::Button> addressButton;
  std::shared_ptr<platform::Label> nameLabel, addressLabel, phoneLabel, zipCodeLabel, pleaseAddAddressLabel;
  std::shared_ptr<platform::ImageView> addressArrowImageView, addressLine;
  std::shared_ptr<platform::View> photoValueView;
  std::shared_ptr<platform::Button> photoValueButton;
  std::shared_ptr<platform::Label> photoType, quantityLabel, quantitySummaryLabel, photoPriceLabel, discountLabel,
      discountPriceLabel;
  std::shared_ptr<platform::ImageView> photoValueArrowImageView, photoValueLine;
  std::shared_ptr<platform::View> shippingView;
  std::shared_ptr<platform::Button> shippingButton;
  std::shared_ptr<platform::Label> shippingTitle, shippingMethodLabel, shippingPriceLabel;
  std::shared_ptr<platform::ImageView> shippingArrowImageView, shippingLine;
  std::shared_ptr<platform::View> payMethodView;
  std::shared_ptr<platform::Button> payMethodButton;
  std::shared_ptr<platform::Label> payMethodTitle, payMethodLabel;
  std::shared_ptr<platform::ImageView> payMethodArrowImageView, payMethodLine;
  std::shared_ptr<platform::View> couponCodeView;
  std::shared_ptr<platform::Button> couponCodeButton;
  std::shared_ptr<platform::Label> couponCodeTitle, couponCodeLabel;
  std::shared_ptr<platform::TextField> couponCodeText;
  std::shared_ptr<platform::Label> couponCodePriceLabel;
  std::shared_ptr<platform::ImageView> couponCodeArrowImageView, couponCodeLine;
  std::shared_ptr<platform::View> orderTotalView;
  std::shared_ptr<platform::Button> orderTotalButton;
  std::shared_ptr<platform::Label> taxTitle, taxLabel, orderTotalTitle, orderTotalLabel;
  std::shared_ptr<platform::ImageView> orderTotalLine;
  std::shared_ptr<platform::View> placeOrderButtonView;
  std::shared_ptr<platform::Button> placeOrderButton;
  // The promotion code's keyboard toolbar and its hidden previous/next control.
  std::shared_ptr<platform::Toolbar> keyboardToolbar;
  std::shared_ptr<platform::SegmentedControl> prevNextControl;
  std::shared_ptr<platform::BarButtonItem> keyboardDoneItem;

  // Sheets and alerts (made by the payment, address and account flows).
  std::shared_ptr<platform::ActionSheet> userOperationSheet, addressActionSheet, payOptionSheet;
  std::shared_ptr<platform::AlertView> myAccountAlertView;

  // --- state ---
  const std::shared_ptr<GLWUIQueue>& uiQueue() const { return uiQueue_; }
  void setUiQueue(std::shared_ptr<GLWUIQueue> queue) { uiQueue_ = std::move(queue); }
  std::int32_t numAPICallsMade() const { return numAPICallsMade_; }
  void setNumAPICallsMade(std::int32_t n) { numAPICallsMade_ = n; }
  std::int32_t paymentOption() const { return paymentOption_; }
  void setPaymentOption(std::int32_t option) { paymentOption_ = option; }
  bool isCodSupported() const { return isCodSupported_; }
  void setIsCodSupported(bool value) { isCodSupported_ = value; }
  bool mIsCod() const { return mIsCod_; }
  void setMIsCod(bool value) { mIsCod_ = value; }
  const platform::List& states() const { return states_; }
  void setStates(platform::List states) { states_ = std::move(states); }
  std::int32_t segmentedNumber() const { return segmentedNumber_; }
  void setSegmentedNumber(std::int32_t n) { segmentedNumber_ = n; }
  std::uint64_t failureCount() const { return failureCount_; }
  void setFailureCount(std::uint64_t n) { failureCount_ = n; }
  bool isFromQuantityUpdate() const { return isFromQuantityUpdate_; }
  void setIsFromQuantityUpdate(bool value) { isFromQuantityUpdate_ = value; }
  bool goToSelectAddress() const { return goToSelectAddress_; }
  void setGoToSelectAddress(bool value) { goToSelectAddress_ = value; }
  const std::shared_ptr<GLWContactCollectionWrapper>& contactWrapper() const { return contactWrapper_; }
  void setContactWrapper(std::shared_ptr<GLWContactCollectionWrapper> w) { contactWrapper_ = std::move(w); }
  const std::vector<GLWPeopleList>& groupedContactList() const { return groupedContactList_; }
  const GLWPeopleList& inputContactList() const { return inputContactList_; }
  const GLWPeopleList& recentContactList() const { return recentContactList_; }
  const std::vector<std::string>& charIndex() const { return charIndex_; }
  const std::shared_ptr<GLWAddressBook>& currentAddressBookObj() const { return currentAddressBookObj_; }
  void setCurrentAddressBookObj(std::shared_ptr<GLWAddressBook> c) { currentAddressBookObj_ = std::move(c); }
  const platform::List& coinloSignatureArr() const { return coinloSignatureArr_; }
  void setCoinloSignatureArr(platform::List list) { coinloSignatureArr_ = std::move(list); }

  // Whether the screen observes the keyboard now.
  bool observesKeyboard() const { return keyboard_.isWatching(); }

 protected:
  // Keyboard handlers: the scroll area keeps the code row above the keyboard.
  virtual void keyboardWillShow(const platform::Value& userInfo);
  virtual void keyboardDidShow(const platform::Value& userInfo);
  virtual void keyboardWillHide(const platform::Value& userInfo);

 private:
  friend class GLWOrderSummaryListener;
  friend class GLWOrderSummaryFillListener;
  friend class GLWOrderSummaryPlacingListener;
  // Hears the processing-order save and the payment sheet.
  std::shared_ptr<GLWOrderSummaryPlacingListener> placingListener();
  // Hears the wrappers and tasks of the recipients, pricing and code flows.
  std::shared_ptr<GLWOrderSummaryFillListener> fillListener();
  // Presents `root` in the kit's styled stack (a form sheet on a tablet).
  void presentKitStack(std::shared_ptr<platform::ViewController> root);
  // The refresh's account and promotion decision, and its grant.
  void decideBindingAndGrant();
  void grantPromotions();
  void layOutAddressRow();
  void showPlaceholders();
  // The product row's two- or three-line layout.
  void layOutProductRow(bool withDiscount);
  // A task's error as the queue carries it.
  static platform::Value errorValue(const platform::Error& error);
  std::shared_ptr<GLWOrderSummaryViewController> self();
  void setMetricsForDevice();
  void buildNavigationItems();
  void buildRows();
  void buildBottomBar();
  void startRemainingTasks();
  // The detail sheet task of `mrchId`, answered into the start-up chain.
  void startProjectSpecTask(std::int64_t mrchId);
  // Reloads the cached store, own address (as order address) and return address.
  void readFromCache();
  void countDown();
  platform::ControlAction action(const char* name, void (GLWOrderSummaryViewController::*method)());

  Metrics m_;
  std::shared_ptr<GLWUIQueue> uiQueue_;
  std::shared_ptr<GLWOrderSummaryListener> listener_;
  std::shared_ptr<GLWShippingOptionsWrapper> shippingWrapper_;
  std::int32_t numAPICallsMade_ = 0;
  std::int32_t paymentOption_ = 0;
  bool isCodSupported_ = false;
  bool mIsCod_ = false;
  platform::List states_;
  std::int32_t segmentedNumber_ = 0;
  std::uint64_t failureCount_ = 0;
  bool isFromQuantityUpdate_ = false;
  bool goToSelectAddress_ = false;
  std::shared_ptr<GLWContactCollectionWrapper> contactWrapper_;
  std::vector<GLWPeopleList> groupedContactList_;
  GLWPeopleList inputContactList_, recentContactList_;
  std::vector<std::string> charIndex_;
  std::shared_ptr<GLWAddressBook> currentAddressBookObj_;
  platform::List coinloSignatureArr_;
  std::vector<std::string> handOvers_;
  int orderViewWillAppearCount_ = 0;
  std::shared_ptr<GLWOrderSummaryFillListener> fillListener_;
  // The detail sheet was fetched again once for another product's id.
  bool specReloaded_ = false;
  GLWKeyboardWatcher keyboard_;
  std::shared_ptr<GLWOrderSummaryPlacingListener> placingListener_;
};
