// GLWKitContactEditController: the print kit's form for adding or editing
// one recipient (the screen factory's screen 12), laid out for addresses in
// China. Context: "editContact" (a GLWAddressBook; none adds one),
// "orderType", "selectedCell", "invalidAddressErrorFields" (error keys
// decorated at load; an unknown key raises one "Save contact error" alert
// each) and "editContactTitle" (present: the return address).
//
// Fields are numbered 0 province, 1 city, 2-4 street 1-3, 5 postal code,
// 6 name, 7 telephone; hidden ones are skipped by Return and by the
// Previous/Next control. Street 2 and 3 appear as editing reaches them;
// a stored street 3 of several ";" segments gets one extra line per
// further segment. The name takes no spaces (typed or pasted). Province
// and city are chosen on wheels (GLWBillingPickerView in a GLWPicker sheet;
// a new province empties the city); the country row lists one country, or
// every country of the form for the "US" website outside "mailForMe".
//
// Done (GLWContactEditSave.cpp): eleven local checks in order, the first
// failing one shown as an "Error Hint" alert with the form kept as typed
// (province, city, street 1 present; streets at most 16 UTF-16 units; a
// postal code present and of six digits; a name and a telephone present,
// the telephone 11 digits from 13, 15 or 18, or 8 digits not from 0; the
// patterns matched against the whole text); then the fields go into the
// contact (last name "", country "CN", street 3 and the non-empty extra
// lines joined by ";"), the kit's validation, and the save on the service
// as the user (or the guest while nobody is signed in). A saved contact of
// a "mailForMe" order (outside the return-address mode) goes back to the
// list by "glwContactEditedNotification" then
// "glwContactSelectedNotification"; every other save makes it the order
// address (the return address only, for a signature pack in return-address
// mode) and returns to the order summary. In return-address mode it is also
// stored under "kReturnAddress". CONTACT_ALREADY_EXISTS counts as saved
// under the id the service names. A failed save decorates the fields.
//
// The screen is its scroll view's delegate through its table delegate.
//
// Threads: main thread (keyboard notifications included). Ownership: the
// screen owns its fields; fields, pickers and the country table hold it
// weakly. Failure: bad input is refused or shown, never raised; a province
// list that does not read gives empty wheels (logged by the list's reader).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "print/Utilities/GLWBillingPickerView.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWKeyboardWatcher.h"
#include "print/recipients/GLWAddress.h"
#include "print/screens/GLWKitScreens.h"

class GLWKitContactListCell;

class GLWKitContactEditController : public GLWKitScreen,
                                    public platform::TextFieldDelegate,
                                    public GLWMonthYearPickerDelegate,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate {
 public:
  GLWKitContactEditController(std::optional<std::string> layoutName, platform::Value context);
  ~GLWKitContactEditController() override;

  void loadView() override;
  void viewDidLoad() override;

  // Actions.
  virtual void doneEditing();
  void backButtonClicked();
  void prevOrNextSelection(platform::SegmentedControl* control);
  void keyboardDoneClicked();
  void streetDidStartEditing(platform::TextField& field);
  void dismissKeyboard();
  void enableTextFields(bool enabled);
  void undecorateTextFields();
  void decorateFieldsUsingErrorList(const std::vector<std::string>& keys);
  void handleAddressBookErrorToDecorateFields(const std::string& key);

  // Numbered fields.
  platform::TextField* textFieldFromNumber(int number) const;
  platform::TextField* nextTextFieldFromNumber(int number) const;
  platform::TextField* prevTextFieldFromNumber(int number) const;
  void showTextFieldWithNumber(int number);
  void hideTextFieldWithNumber(int number);
  bool isHidden(int number) const { return textFieldHiddenArray_[static_cast<std::size_t>(number)]; }

  // Pickers and countries.
  void bringUpPickerForTextField(platform::TextField& field) { beginPickerUpSequence(field); }
  void beginPickerUpSequence(platform::TextField& field);
  void selectedState(const platform::Dict& province) override;
  void selectedCity(const platform::Dict& city) override;
  void end_GetCountryListTask();
  void syncUIToDeviceRegion();
  void updateUIForSelectedRegion();
  void showRegions();
  void backButtonClicked2();

  // Text fields.
  bool textFieldShouldBeginEditing(platform::TextField& field) override;
  void textFieldDidBeginEditing(platform::TextField& field) override;
  void textFieldDidEndEditing(platform::TextField& field) override;
  bool textFieldShouldReturn(platform::TextField& field) override;
  bool shouldChangeCharactersInRange(platform::TextField& field, platform::Range range,
                                     const std::string& replacement) override;

  // The country table.
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& table, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& table,
                                                                         platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                                         platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath indexPath) override;

  // The save flow.
  struct FormTexts {
    std::string province, city, street1, street2, street3, zipCode, name, telephone;
  };
  // The message key of the first local check that fails, or none.
  static std::optional<std::string> firstFailingCheck(const FormTexts& form);
  static bool validateZipCode(std::string_view text);
  static bool validateTeleNum(std::string_view text);
  FormTexts formTexts() const;
  void updateContact();
  void saveaddressOnGlimpera();
  void saveAddressBookSuccededWithData(const std::shared_ptr<GLWAddressBook>& saved);
  void saveAddressBookFailedWithError(const platform::Error& error);
  void returnBackToContactScreenWithAddress(const std::shared_ptr<GLWAddressBook>& saved);
  static bool isSignaturePack();
  static bool isContactAlreadyExistsError(const platform::Error& error);

  // State.
  const std::shared_ptr<GLWAddressBook>& contact() const { return contact_; }
  const std::shared_ptr<GLWKitContactListCell>& inputTableCell() const { return inputTableCell_; }
  const std::string& orderType() const { return orderType_; }
  bool returnAddressMode() const { return returnAddressMode_; }
  const platform::List& regions() const { return regions_; }
  const platform::Dict& currentRegion() const { return mCurrentRegion_; }
  platform::Size keyboardSize() const { return mKeyBoardSize_; }
  bool pickerOn() const { return pickerOn_; }
  const std::vector<std::string>& errorList() const { return errorList_; }
  const std::vector<std::shared_ptr<platform::TextField>>& additionalStreetTextFields() const {
    return additionalStreetTextFields_;
  }
  platform::TextField* currentField() const { return mCurrentField_; }
  const std::shared_ptr<GLWBillingPickerView>& picker() const { return picker_; }

  // Outlets.
  std::shared_ptr<platform::TextField> firstName, lastName, street1, street2, street3, city, state, zipCode,
      teleNumber;
  std::shared_ptr<platform::Label> country, countryLabel, warningLabel, shippingErrorLabel;
  std::shared_ptr<platform::ImageView> addCountryArrow;
  std::shared_ptr<platform::Button> addCountryBtn;
  std::shared_ptr<platform::View> lowerView, streetView, zipCodeView, countryView, editView;
  std::shared_ptr<platform::ScrollView> scrollView;
  std::shared_ptr<platform::Toolbar> kbdToolbar;
  std::shared_ptr<platform::BarButtonItem> doneButton;
  std::shared_ptr<platform::SegmentedControl> prevNextButton;

 private:
  friend std::vector<std::shared_ptr<platform::Responder>> contactEditNib(platform::Responder*, bool);
  std::shared_ptr<GLWKitContactEditController> self();
  int numberOf(const platform::TextField& field) const;
  double gap() const;
  void makeRoomForLine(const platform::View& line);
  void hideTextFields();
  void setupInitialTextFieldView();
  void setupInitialTextFieldViewWithExistingContact();
  void createNewStreetTextFieldWithText(const std::string& text, std::size_t index);
  void adjustViewWidthToScreenWidth(platform::View& view) const;
  void fitContentToKeyboard();
  void keyboardWillShow(const platform::Value& userInfo);
  void keyboardDidShow(const platform::Value& userInfo);
  void keyboardDidHide(const platform::Value& userInfo);
  void styleField(platform::TextField& field);
  std::vector<platform::TextField*> allFields() const;

  std::shared_ptr<GLWAddressBook> contact_;
  std::string orderType_;
  std::shared_ptr<GLWKitContactListCell> inputTableCell_;
  std::vector<std::string> errorList_;
  bool returnAddressMode_ = false;
  bool isKeyboardUp_ = false;
  bool pickerOn_ = false;
  platform::List regions_;
  platform::Dict mCurrentRegion_;
  platform::TextField* mCurrentField_ = nullptr;
  platform::Size mKeyBoardSize_;
  GLWKeyboardWatcher keyboard_;
  platform::Size appScreenSize_;
  std::optional<std::string> selectedState_, selectedCity_;
  std::array<bool, 8> textFieldHiddenArray_{};
  std::vector<std::shared_ptr<platform::TextField>> additionalStreetTextFields_;
  std::shared_ptr<GLWBillingPickerView> picker_;
  std::shared_ptr<GLWPicker> sheet_;
  std::shared_ptr<platform::ViewController> countryTable_;
};
