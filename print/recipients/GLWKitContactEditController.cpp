/*
 * Builds and runs the screen that edits or adds one address-book contact. contactEditNib lays the
 * fields out in code and wires the controls to the controller, which fills them from the contact
 * in its context and shows only the street lines the contact and locale need. It moves the postal
 * block down as each line appears, and extra street-3 segments, joined by ';', get fields of their
 * own. A keyboard toolbar walks the visible fields by number; state and city open a picker instead
 * of the keyboard, and the country row pushes a table of regions. Error keys from the context or
 * from validation mark the matching fields.
 */
#include "print/recipients/GLWKitContactEditController.h"

#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/image/geometry.h"
#include "platform/text/string_ops.h"
#include "platform/ui/animation.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/table_view_cell.h"
#include "print/GLWTracker.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/recipients/GLWContactUtils.h"
#include "print/recipients/GLWKitContactListController.h"

using platform::Rect;

namespace {

// The status bar and the navigation bar over the screen's view.
constexpr double kGLWBarsHeight = 64;

// Looks up the display text for a key through GLWUIUtils.
std::string tx(const std::string& key) { return GLWUIUtils::text(key); }
// The view's bottom edge in its superview's coordinates.
double bottom(const platform::View& v) { return v.frame().origin.y + v.frame().size.height; }
// Shifts the view vertically by dy, keeping its x position and size.
void moveY(platform::View& v, double dy) {
  Rect f = v.frame();
  f.origin.y += dy;
  v.setFrame(f);
}
// True only when the optional text is present and not empty.
bool hasText(const GLWText& t) { return t && !t->empty(); }

// The street block: only its lines take touches, so the blocks it overlaps
// while lines are hidden stay reachable.
class StreetBlock : public platform::View {
 public:
  using platform::View::View;
  // A point on the block's own background returns null, so the touch falls through to whatever
  // lies beneath; points on a street field still return that field.
  platform::View* hitTest(platform::Point point, const platform::Event* event) override {
    platform::View* hit = platform::View::hitTest(point, event);
    return hit == this ? nullptr : hit;
  }
};

// Creates a T with the frame, adds it to parent and returns the owning pointer, so the layout can
// keep a reference for the outlets.
template <typename T>
std::shared_ptr<T> add(platform::View& parent, const Rect& frame) {
  auto view = std::make_shared<T>(frame);
  parent.addSubview(view);
  return view;
}

}  // namespace

// --- the layout ---

std::vector<std::shared_ptr<platform::Responder>> contactEditNib(platform::Responder* owner, bool tablet) {
  // Any responder may own the layout. Only a GLWKitContactEditController gets outlets and actions;
  // for any other owner the views are built and returned unwired.
  auto* screen = dynamic_cast<GLWKitContactEditController*>(owner);
  // Phones are laid out 320 wide and widened later by adjustViewWidthToScreenWidth; tablets use a
  // fixed 540x620 form sheet.
  const double width = tablet ? 540 : 320;
  const double height = tablet ? 620 : platform::Screen::main().bounds().size.height;
  const double gap = tablet ? 20 : 10, line = 40, x = 10, w = width - 20;
  auto view = std::make_shared<platform::View>(Rect::make(0, 0, width, height));
  view->setBackgroundColor(platform::Color::whiteColor());
  // The form starts below the status and navigation bars.
  auto scroll = add<platform::ScrollView>(*view, Rect::make(0, kGLWBarsHeight, width, height - kGLWBarsHeight));
  auto edit = add<platform::View>(*scroll, Rect::make(0, 0, width, 560));
  auto state = add<platform::TextField>(*edit, Rect::make(x, gap, w, line));
  auto city = add<platform::TextField>(*edit, Rect::make(x, gap + (line + gap), w, line));
  const double streetTop = gap + 2 * (line + gap);

  // The part below the street lines starts below street 1, so the postal
  // block stays inside it as it moves up to the first street line and down
  // again as lines appear; it follows the form's width.
  const double streetsHeight = 3 * line + 2 * gap;
  // On a phone, lower starts at 150, the bottom of street 1. Everything below the streets lives in
  // it, so new street fields can push it down as a whole.
  auto lower = add<platform::View>(*edit, Rect::make(0, streetTop + line, width, 420));
  lower->setAutoresizingMask(platform::kViewAutoresizingFlexibleWidth);
  // Above it, the street block.
  auto streets = add<StreetBlock>(*edit, Rect::make(0, streetTop, width, 3 * line + 2 * gap));
  auto street1 = add<platform::TextField>(*streets, Rect::make(x, 0, w, line));
  auto street2 = add<platform::TextField>(*streets, Rect::make(x, line + gap, w, line));
  auto street3 = add<platform::TextField>(*streets, Rect::make(x, 2 * (line + gap), w, line));
  // On a phone the zip block starts at 10+140-40 = 110 inside lower, which is edit y 260: below
  // all three street lines plus a gap. setupInitialTextFieldView later lifts it by 100 to sit just
  // below street 1.
  auto zipBlock = add<platform::View>(
      *lower, Rect::make(0, gap + streetsHeight - line, width, 3 * line + 3 * gap + 30));
  auto zip = add<platform::TextField>(*zipBlock, Rect::make(x, 0, w, line));
  auto name = add<platform::TextField>(*zipBlock, Rect::make(x, line + gap, w, line));
  // The last name shares the name field's frame.
  auto last = add<platform::TextField>(*zipBlock, Rect::make(x, line + gap, w, line));
  auto tele = add<platform::TextField>(*zipBlock, Rect::make(x, 2 * (line + gap), w, line));
  auto countryCaption = add<platform::Label>(*zipBlock, Rect::make(x, 3 * (line + gap), w, 30));
  // On a phone the zip block is 180 high, so the country row starts at 110+180+10 = 300 inside
  // lower. The warning and shipping error labels follow 4 and 24 below its bottom.
  auto countryRow = add<platform::View>(*lower, Rect::make(0, bottom(*zipBlock) + gap, width, 44));
  countryRow->setAutoresizingMask(platform::kViewAutoresizingFlexibleWidth);
  auto countryName = add<platform::Label>(*countryRow, Rect::make(x + 5, 7, w - 40, 30));
  auto arrow = add<platform::ImageView>(*countryRow, Rect::make(width - 30, 15, 9, 14));
  auto countryButton = add<platform::Button>(*countryRow, Rect::make(0, 0, width, 44));
  auto warning = add<platform::Label>(*lower, Rect::make(x, bottom(*countryRow) + 4, w, 20));
  auto shippingError = add<platform::Label>(*lower, Rect::make(x, bottom(*countryRow) + 24, w, 20));
  shippingError->setHidden(true);
  // The toolbar sits at y = height, just off the visible view. viewDidLoad removes it from the
  // view and uses it only as the fields' input accessory.
  auto toolbar = add<platform::Toolbar>(*view, Rect::make(0, height, width, 44));
  auto prevNext = std::make_shared<platform::SegmentedControl>(std::vector<std::string>{"Previous", "Next"});
  prevNext->setFrame(Rect::make(0, 0, 150, 30));
  auto prevNextItem = std::make_shared<platform::BarButtonItem>(prevNext);
  auto done = std::make_shared<platform::BarButtonItem>("Done", platform::BarButtonItemStyle::Done,
                                                         platform::ControlAction{});
  toolbar->setItems({prevNextItem, done});
  // Every action captures the screen weakly and checks it still exists before calling, so the
  // controls do not keep the controller alive.
  if (screen) {
    std::weak_ptr<platform::ViewController> weak = screen->weak_from_this();
    auto me = [weak] { return std::dynamic_pointer_cast<GLWKitContactEditController>(weak.lock()); };
    std::weak_ptr<platform::SegmentedControl> weakControl = prevNext;
    prevNext->addTarget(platform::ControlAction{"prevOrNextSelection:",
                                                [me, weakControl] {
                                                  if (auto s = me()) s->prevOrNextSelection(weakControl.lock().get());
                                                }},
                        platform::kControlEventValueChanged);
    done->setAction(platform::ControlAction{"keyboardDoneClicked:", [me] {
                                              if (auto s = me()) s->keyboardDoneClicked();
                                            }});
    countryButton->addTarget(platform::ControlAction{"showRegions", [me] {
                                                       if (auto s = me()) s->showRegions();
                                                     }},
                             platform::kControlEventTouchUpInside);
    // Each of the three street fields reports when editing begins. streetDidStartEditing uses that
    // to reveal the line below the one being edited.
    for (const auto& street : {street1, street2, street3}) {
      std::weak_ptr<platform::TextField> weakField = street;
      street->addTarget(platform::ControlAction{"streetDidStartEditing:",
                                                [me, weakField] {
                                                  auto s = me();
                                                  auto f = weakField.lock();
                                                  if (s && f) s->streetDidStartEditing(*f);
                                                }},
                        platform::kControlEventEditingDidBegin);
    }
    screen->state = state;
    screen->city = city;
    screen->streetView = streets;
    screen->street1 = street1;
    screen->street2 = street2;
    screen->street3 = street3;
    screen->lowerView = lower;
    screen->zipCodeView = zipBlock;
    screen->zipCode = zip;
    screen->firstName = name;
    screen->lastName = last;
    screen->teleNumber = tele;
    screen->countryLabel = countryCaption;
    screen->countryView = countryRow;
    screen->country = countryName;
    screen->addCountryArrow = arrow;
    screen->addCountryBtn = countryButton;
    screen->warningLabel = warning;
    screen->shippingErrorLabel = shippingError;
    screen->scrollView = scroll;
    screen->editView = edit;
    screen->kbdToolbar = toolbar;
    screen->prevNextButton = prevNext;
    screen->doneButton = done;
    // The outlets are assigned before the view is set, so the controller's view code sees them all
    // filled.
    screen->setView(view);
  }
  // Returns the top-level view as the only object, in the shape of a nib's top-level list.
  return {view};
}

// --- creation ---

GLWKitContactEditController::GLWKitContactEditController(std::optional<std::string> layoutName,
                                                         platform::Value context)
    : GLWKitScreen(std::move(layoutName), std::move(context)) {
  // The context supplies the contact to edit, the order type, the list cell and error keys;
  // non-text keys are skipped. An absent contact means add mode, handled in viewDidLoad.
  GLWUIUtils::initTitle(tx("EDIT CONTACT"), navigationItem());
  contact_ = context_["editContact"].object<GLWAddressBook>();
  if (context_["orderType"].isText()) orderType_ = context_["orderType"].text();
  inputTableCell_ = context_["selectedCell"].object<GLWKitContactListCell>();
  for (const auto& key : context_["invalidAddressErrorFields"].list())
    if (key.isText()) errorList_.push_back(key.text());
  // Return-address mode depends only on the key "editContactTitle" being present, not on its
  // value. isDict guards the dict() call.
  returnAddressMode_ = context_.isDict() && context_.dict().count("editContactTitle") > 0;
}

GLWKitContactEditController::~GLWKitContactEditController() {
  // Removes this controller from the default center before it is gone.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<GLWKitContactEditController> GLWKitContactEditController::self() {
  // shared_from_this needs the controller to be owned by a shared_ptr; the static cast restores
  // the concrete type.
  return std::static_pointer_cast<GLWKitContactEditController>(shared_from_this());
}

// Falls back to the device-specific layout name. If that name is not yet known, the recipient
// layouts are registered first; loading with this as owner lets the layout wire outlets to this
// controller.
void GLWKitContactEditController::loadView() {
  const std::string name = layoutName_.value_or(GLWUIUtils::deviceNibName("GLWKitContactEditController"));
  if (!platform::Nib::exists(name)) GLWRegisterRecipientNibs();
  platform::Nib::loadNibNamed(name, this);
}

// Matches the layout's spacing: 20 on tablet, 10 on phone.
double GLWKitContactEditController::gap() const { return GLWUIUtils::isTablet() ? 20 : 10; }

// Adds the screen's extra width over the 320-wide layout. On a 375 screen a 300-wide field becomes
// 355.
void GLWKitContactEditController::adjustViewWidthToScreenWidth(platform::View& view) const {
  Rect f = view.frame();
  f.size.width += platform::Screen::main().bounds().size.width - 320;
  view.setFrame(f);
}

// Nine fields including the last name. The numbering in textFieldFromNumber covers only eight of
// them, without the last name.
std::vector<platform::TextField*> GLWKitContactEditController::allFields() const {
  return {firstName.get(), lastName.get(), street1.get(), street2.get(), street3.get(),
          city.get(),      state.get(),    zipCode.get(), teleNumber.get()};
}

// The field's delegate is held weakly, its accessory is the keyboard toolbar, and the shared field
// style is applied.
void GLWKitContactEditController::styleField(platform::TextField& field) {
  auto me = self();
  field.setDelegate(std::weak_ptr<platform::TextFieldDelegate>(std::static_pointer_cast<platform::TextFieldDelegate>(me)));
  field.setInputAccessoryView(kbdToolbar);
  GLWUIUtils::formatTextField(field);
}

void GLWKitContactEditController::viewDidLoad() {
  GLWKitScreen::viewDidLoad();
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  auto me = [weak] { return std::dynamic_pointer_cast<GLWKitContactEditController>(weak.lock()); };
  GLWUIUtils::initBackButtonOn(*this, platform::ControlAction{"backButtonClicked", [me] {
                                 if (auto s = me()) s->backButtonClicked();
                               }});
  // The right navigation button runs doneEditing through a weak capture, the same way as the back
  // button.
  auto doneNav = GLWUIUtils::createRightContinueNavButtonWithTitle(
      tx("Done"), platform::ControlAction{"doneEditing", [me] {
                                            if (auto s = me()) s->doneEditing();
                                          }});
  navigationItem().setRightBarButtonItem(std::make_shared<platform::BarButtonItem>(doneNav));

  // 1. The toolbar serves only as the fields' accessory.
  kbdToolbar->removeFromSuperview();
  const bool tablet = GLWUIUtils::isTablet();
  // The tablet form is a fixed 540x620; phones use the full screen. The scroll view starts below
  // the 64-point bars.
  appScreenSize_ = tablet ? platform::Size{540, 620} : platform::Screen::main().bounds().size;
  scrollView->setBackgroundColor(platform::Color::whiteColor());
  scrollView->setFrame(Rect::make(0, kGLWBarsHeight, appScreenSize_.width, appScreenSize_.height - kGLWBarsHeight));
  // The content size equals the frame, so nothing scrolls until fitContentToKeyboard or
  // keyboardWillShow enlarges it.
  scrollView->setContentSize(scrollView->frame().size);
  // Only these views are widened by hand. The lower view and country row follow the edit view
  // through their flexible-width masks.
  if (!tablet)
    for (platform::View* v : std::vector<platform::View*>{editView.get(), streetView.get(), street1.get(), street2.get(),
                                                          street3.get(), zipCodeView.get(), zipCode.get(),
                                                          countryLabel.get(), teleNumber.get(), firstName.get(),
                                                          state.get(), city.get(), kbdToolbar.get()})
      adjustViewWidthToScreenWidth(*v);
  // Fallback keyboard sizes per phone model, used until keyboardWillShow reports the real frame.
  mKeyBoardSize_ = {320, 260};
  if (!tablet && GLWUIUtils::isIphone6()) mKeyBoardSize_ = {375, 305};
  if (!tablet && GLWUIUtils::isIphone6Plus()) mKeyBoardSize_ = {414, 337};
  firstName->setPlaceholder(tx("Name"));
  lastName->setPlaceholder(tx("Last Name"));
  street1->setPlaceholder(tx("Street 1"));
  street2->setPlaceholder(tx("Street 2"));
  street3->setPlaceholder(tx("Street 3"));
  city->setPlaceholder(tx("City"));
  state->setPlaceholder(tx("State"));
  zipCode->setPlaceholder(tx("Zip code"));
  teleNumber->setPlaceholder(tx("Telephone number"));
  country->setText(tx("Country"));
  countryLabel->setText(tx("China"));
  // Every field starts hidden; setupInitialTextFieldViewWithExistingContact later reveals the ones
  // this contact and locale need.
  hideTextFields();
  if (returnAddressMode_) GLWUIUtils::initTitle(tx("RETURN ADDRESS"), navigationItem());
  GLWTrackingHelper::trackEditContactScreen(false);
  if (contact_) {
    auto o = [](const GLWText& t) { return t.value_or(""); };
    firstName->setText(o(contact_->firstName));
    lastName->setText(o(contact_->lastName));
    const auto& a = contact_->address;
    if (a) {
      street1->setText(o(a->street1));
      street2->setText(o(a->street2));
      // Street 3 shows its first ";" segment; the others get lines of their own.
      const auto segments = platform::componentsSeparatedByString(a->street3.value_or(""), ";");
      street3->setText(segments.empty() ? std::string() : segments.front());
      city->setText(o(a->city));
      state->setText(o(a->province));
      zipCode->setText(o(a->postalCode));
    }
    teleNumber->setText(o(contact_->phoneNumber));
    // For street3 "c;d;e", street 3 shows "c", and fields for "d" (index 0) and "e" (index 1) are
    // stacked below it.
    if (a && a->street3) {
      additionalStreetTextFields_.clear();
      const auto segments = platform::componentsSeparatedByString(*a->street3, ";");
      for (std::size_t i = 1; i < segments.size(); ++i) createNewStreetTextFieldWithText(segments[i], i - 1);
    }
  } else {
    // The return address keeps its own title, also when it is added.
    if (!returnAddressMode_) GLWUIUtils::initTitle(tx("ADD ADDRESS"), navigationItem());
    // A new contact gets an empty address, so later code can read contact_->address fields without
    // a null check.
    contact_ = std::make_shared<GLWAddressBook>();
    contact_->address = std::make_shared<GLWAddressBookAddress>();
    // The phone field is prefilled from the shared user data only when that entry is text.
    const auto& data = GLWWidgetController::sharedController().userData();
    if (auto it = data.find("phoneNumber"); it != data.end() && it->second.isText())
      teleNumber->setText(it->second.text());
  }
  // Runs after the fields are filled because it reads the contact's street 2 and 3 to decide which
  // lines to show and where the zip block goes.
  setupInitialTextFieldViewWithExistingContact();
  for (platform::TextField* f : allFields()) styleField(*f);
  GLWUIUtils::formatText(*country, 4);
  GLWUIUtils::formatText(*warningLabel, 6);
  // Builds the region list and selects the current region, which sets the country label and the
  // country row's enabled state.
  end_GetCountryListTask();
  auto screen = platform::weakFrom(this);
  // Keyboard notifications are bound weakly to this screen.
  keyboard_.start({.willShow = platform::bindWeak(screen, &GLWKitContactEditController::keyboardWillShow),
                   .didShow = platform::bindWeak(screen, &GLWKitContactEditController::keyboardDidShow),
                   .didHide = platform::bindWeak(screen, &GLWKitContactEditController::keyboardDidHide)});
  GLWUIUtils::styleKeyboardToolBar(*kbdToolbar);
  GLWUIUtils::formatPrevNextButtons(*prevNextButton);
  GLWUIUtils::formatDoneButtonOnKeyboardToolBar(*doneButton);
  scrollView->setDelegate(std::weak_ptr<platform::ScrollViewDelegate>(
      std::static_pointer_cast<platform::TableViewDelegate>(self())));
  // Error keys passed in the context mark their fields once the fields exist and are styled.
  if (!errorList_.empty()) decorateFieldsUsingErrorList(errorList_);
}

// --- visibility ---

platform::TextField* GLWKitContactEditController::textFieldFromNumber(int number) const {
  // The numbering is the Previous/Next walk order: state, city, street 1 to 3, zip, first name,
  // phone. The last name and extra street fields have no number, so any other number gives null.
  switch (number) {
    case 0: return state.get();
    case 1: return city.get();
    case 2: return street1.get();
    case 3: return street2.get();
    case 4: return street3.get();
    case 5: return zipCode.get();
    case 6: return firstName.get();
    case 7: return teleNumber.get();
    default: return nullptr;
  }
}

int GLWKitContactEditController::numberOf(const platform::TextField& field) const {
  // Reverse lookup over the eight numbered fields; -1 for the last name, extra street fields or
  // any other field.
  for (int n = 0; n < 8; ++n)
    if (textFieldFromNumber(n) == &field) return n;
  return -1;
}

platform::TextField* GLWKitContactEditController::nextTextFieldFromNumber(int number) const {
  // The first field after number that is not hidden. It returns null past 7 or when every later
  // field is hidden.
  for (int n = number + 1; n <= 7; ++n)
    if (!isHidden(n)) return textFieldFromNumber(n);
  return nullptr;
}

platform::TextField* GLWKitContactEditController::prevTextFieldFromNumber(int number) const {
  for (int n = number - 1; n >= 0; --n)
    if (!isHidden(n)) return textFieldFromNumber(n);
  return nullptr;
}

void GLWKitContactEditController::showTextFieldWithNumber(int number) {
  // Numbers outside 0..7 are ignored. The flag array and the view's hidden state are updated
  // together.
  if (number < 0 || number > 7) return;
  textFieldHiddenArray_[static_cast<std::size_t>(number)] = false;
  textFieldFromNumber(number)->setHidden(false);
}

void GLWKitContactEditController::hideTextFieldWithNumber(int number) {
  if (number < 0 || number > 7) return;
  textFieldHiddenArray_[static_cast<std::size_t>(number)] = true;
  textFieldFromNumber(number)->setHidden(true);
}

void GLWKitContactEditController::hideTextFields() {
  // The last name is hidden too even though it has no number.
  textFieldHiddenArray_.fill(true);
  for (platform::TextField* f : allFields()) f->setHidden(true);
}

void GLWKitContactEditController::makeRoomForLine(const platform::View& line) {
  // Pushes the zip block down by one line plus a gap, 40+10 = 50 on a phone.
  moveY(*zipCodeView, line.frame().size.height + gap());
}

// Shows first name, street 1 and zip, keeps the country row hidden and disabled, then lifts the
// zip block by street height minus one line. On a phone that is 140-40 = 100, putting the block
// just below street 1.
void GLWKitContactEditController::setupInitialTextFieldView() {
  showTextFieldWithNumber(6);
  showTextFieldWithNumber(2);
  showTextFieldWithNumber(5);
  countryView->setHidden(true);
  shippingErrorLabel->setHidden(true);
  addCountryBtn->setEnabled(false);
  moveY(*zipCodeView, -(streetView->frame().size.height - zipCode->frame().size.height));
  const std::string& locale = GLWWidgetController::sharedController().globalLocale();
  // In these two locales street 2 is shown from the start and the block moves back down 50 to make
  // room.
  if (locale == "fr_FR" || locale == "de_DE") {
    showTextFieldWithNumber(3);
    makeRoomForLine(*street2);
  }
}

void GLWKitContactEditController::setupInitialTextFieldViewWithExistingContact() {
  setupInitialTextFieldView();
  const auto& a = contact_->address;
  // The isHidden(3) check stops street 2 from being added, and the block moved, a second time when
  // the locale already showed it.
  if (a && hasText(a->street2) && isHidden(3)) {
    showTextFieldWithNumber(3);
    makeRoomForLine(*street2);
  }
  if (a && hasText(a->street3)) {
    showTextFieldWithNumber(4);
    makeRoomForLine(*street3);
  }
  // City, state and phone, and then the country row, are shown for every contact, new or existing.
  showTextFieldWithNumber(1);
  showTextFieldWithNumber(0);
  showTextFieldWithNumber(7);
  countryView->setHidden(false);
  shippingErrorLabel->setHidden(true);
}

void GLWKitContactEditController::createNewStreetTextFieldWithText(const std::string& text, std::size_t index) {
  const Rect s = street3->frame();
  // Stacks below street 3 in edit coordinates. On a phone that is 110 + 100 + (index+1)*50, so 260
  // for index 0 and 310 for index 1.
  const double y = streetView->frame().origin.y + s.origin.y + static_cast<double>(index + 1) * (gap() + s.size.height);
  auto field = std::make_shared<platform::TextField>(Rect::make(s.origin.x, y, s.size.width, s.size.height));
  field->setTextColor(platform::Color::white(0.2));
  // Extra fields get the same delegate and accessory toolbar as the laid-out fields. They are not
  // in allFields, so enabling and restyling all fields leaves them untouched.
  field->setDelegate(std::weak_ptr<platform::TextFieldDelegate>(std::static_pointer_cast<platform::TextFieldDelegate>(self())));
  field->setInputAccessoryView(kbdToolbar);
  field->setText(text);
  GLWUIUtils::formatTextField(*field);
  editView->addSubview(field);
  additionalStreetTextFields_.push_back(field);
  // The lower part starts right at the new field's bottom, and the edit view grows by one line
  // plus 10.
  Rect lower = lowerView->frame();
  lower.origin.y = bottom(*field);
  lowerView->setFrame(lower);
  Rect v = editView->frame();
  v.size.height += s.size.height + 10;
  editView->setFrame(v);
  // On tablets the border is redrawn and the scroll content grows by one line plus a gap, keeping
  // the form's fixed width of 480.
  if (GLWUIUtils::isTablet()) {
    GLWUIUtils::addBorder(*editView);
    scrollView->setContentSize({480, scrollView->contentSize().height + s.size.height + gap()});
  }
}

// --- keyboard and scrolling ---

void GLWKitContactEditController::keyboardDidShow(const platform::Value&) {
  setEditing(true, false);
  // isKeyboardUp_ tells textFieldShouldBeginEditing whether the current field must resign before a
  // picker opens.
  isKeyboardUp_ = true;
}

void GLWKitContactEditController::keyboardDidHide(const platform::Value&) {
  setEditing(false, false);
  isKeyboardUp_ = false;
}

// The end frame is required; without it nothing changes. Phones only record the keyboard size.
// Tablets also shrink the content to the edit view's bottom plus 8 and scroll back to the top.
void GLWKitContactEditController::keyboardWillShow(const platform::Value& userInfo) {
  const auto end = platform::rectFromValue(userInfo[platform::kKeyboardFrameEndUserInfoKey]);
  if (!end) return;
  if (!GLWUIUtils::isTablet()) {
    mKeyBoardSize_ = end->size;
    return;
  }
  scrollView->setContentSize({scrollView->contentSize().width, bottom(*editView) + 8});
  scrollView->setContentOffset({0, 0});
  mKeyBoardSize_ = end->size;
}

// Content height is the country caption's bottom in scroll coordinates plus 50 plus the keyboard
// height. For example, 500 + 50 + 260 = 810, so the last rows can scroll clear of the keyboard.
void GLWKitContactEditController::fitContentToKeyboard() {
  const Rect caption = countryLabel->convertRectToView(countryLabel->bounds(), scrollView.get());
  scrollView->setContentSize(
      {scrollView->contentSize().width, caption.origin.y + caption.size.height + 50 + mKeyBoardSize_.height});
}

// Editing street 1 reveals street 2, and editing street 2 reveals street 3, each only while it is
// still hidden. The reveal is a 0.5 s ease-out animation, and the content is refitted once it
// ends.
void GLWKitContactEditController::streetDidStartEditing(platform::TextField& field) {
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  platform::View::animateWithDuration(
      0.5, 0, platform::kViewAnimationOptionCurveEaseOut,
      [this, &field] {
        if (&field == street1.get() && isHidden(3)) {
          showTextFieldWithNumber(3);
          makeRoomForLine(*street2);
        } else if (&field == street2.get() && isHidden(4)) {
          showTextFieldWithNumber(4);
          makeRoomForLine(*street3);
        }
      },
      [weak](bool) {
        if (auto s = std::dynamic_pointer_cast<GLWKitContactEditController>(weak.lock())) s->fitContentToKeyboard();
      });
}

// State and city never take the keyboard: they return false and open a picker instead. Any open
// keyboard is dismissed first, and scrolling is reset. All other fields may begin editing.
bool GLWKitContactEditController::textFieldShouldBeginEditing(platform::TextField& field) {
  if (&field != state.get() && &field != city.get()) return true;
  GLWUIUtils::formatPrevNextButtons(*prevNextButton);
  if (isKeyboardUp_ && mCurrentField_) mCurrentField_->resignFirstResponder();
  mCurrentField_ = &field;
  bringUpPickerForTextField(field);
  scrollView->setContentSize(scrollView->frame().size);
  scrollView->setContentOffset({0, 0});
  return false;
}

void GLWKitContactEditController::textFieldDidBeginEditing(platform::TextField& field) {
  prevNextButton->setTitle(tx("Previous"), 0);
  prevNextButton->setTitle(tx("Next"), 1);
  prevNextButton->setEnabled(true, 0);
  // Next is disabled on the phone field, the last numbered one.
  prevNextButton->setEnabled(&field != teleNumber.get(), 1);
  GLWUIUtils::formatPrevNextButtons(*prevNextButton);
  mCurrentField_ = &field;
  fitContentToKeyboard();
  const Rect f = field.convertRectToView(field.bounds(), scrollView.get());
  // Scrolls only when the field would end up under the keyboard. With a 260 keyboard, a field
  // bottom at 400 and a 603-high scroll view, over = 260+400+50-603 = 107, so the view scrolls to
  // 107.
  const double over = mKeyBoardSize_.height + f.origin.y + f.size.height + 50 - scrollView->frame().size.height;
  if (over > 0) scrollView->setContentOffset({scrollView->contentOffset().x, over}, true);
}

void GLWKitContactEditController::textFieldDidEndEditing(platform::TextField& field) {
  setEditing(false, false);
  // Spaces are stripped from the first name when editing ends. shouldChangeCharactersInRange also
  // rejects any replacement containing a space, including pasted text.
  if (&field == firstName.get()) field.setText(platform::replacingOccurrences(field.text(), " ", ""));
}

bool GLWKitContactEditController::shouldChangeCharactersInRange(platform::TextField& field, platform::Range,
                                                                const std::string& replacement) {
  return &field != firstName.get() || replacement.find(' ') == std::string::npos;
}

bool GLWKitContactEditController::textFieldShouldReturn(platform::TextField& field) {
  // Return on the phone field finishes through doneEditing, and other numbered fields move to the
  // next visible one. The last name and extra street fields do nothing. Returning false keeps the
  // field from its default return handling.
  const int n = numberOf(field);
  if (n == 7) {
    doneEditing();
  } else if (n >= 0) {
    if (platform::TextField* next = nextTextFieldFromNumber(n)) next->becomeFirstResponder();
  }
  return false;
}

void GLWKitContactEditController::prevOrNextSelection(platform::SegmentedControl* control) {
  // A missing control counts as Next.
  const long segment = control ? control->selectedSegmentIndex() : 1;
  if (segment != 0 && segment != 1) return;
  const bool next = segment == 1;
  platform::TextField* current = mCurrentField_;
  if (!current) return;
  platform::TextField* target = nullptr;
  const auto& extra = additionalStreetTextFields_;
  // Extra street fields form their own chain. Next goes to the following extra field, or to city
  // after the last one; Previous goes to the preceding extra field, or to street 3 from the first.
  for (std::size_t i = 0; i < extra.size(); ++i) {
    if (extra[i].get() != current) continue;
    if (next)
      target = i + 1 == extra.size() ? city.get() : extra[i + 1].get();
    else
      target = i == 0 ? street3.get() : extra[i - 1].get();
    if (target) target->becomeFirstResponder();
    return;
  }
  const int n = numberOf(*current);
  // From state there is no Previous and from the phone no Next. Street 1's Previous goes to city,
  // and each street line's Previous goes to the line above.
  switch (n) {
    case 0: target = next ? nextTextFieldFromNumber(0) : nullptr; break;
    case 2: target = next ? nextTextFieldFromNumber(2) : city.get(); break;
    case 3: target = next ? nextTextFieldFromNumber(3) : street1.get(); break;
    case 4: target = next ? nextTextFieldFromNumber(4) : street2.get(); break;
    case 7: target = next ? nullptr : prevTextFieldFromNumber(7); break;
    case 1:
    case 5:
    case 6: target = next ? nextTextFieldFromNumber(n) : prevTextFieldFromNumber(n); break;
    default: break;
  }
  if (target) target->becomeFirstResponder();
}

void GLWKitContactEditController::keyboardDoneClicked() {
  if (mCurrentField_) mCurrentField_->resignFirstResponder();
  // Resets the content size and offset as if no keyboard were shown.
  scrollView->setContentSize(scrollView->frame().size);
  scrollView->setContentOffset({0, 0});
}

void GLWKitContactEditController::dismissKeyboard() {
  if (mCurrentField_) mCurrentField_->resignFirstResponder();
}

void GLWKitContactEditController::backButtonClicked() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
  // Hides the toolbar after popping so it does not stay over the previous screen.
  kbdToolbar->setHidden(true);
}

void GLWKitContactEditController::enableTextFields(bool enabled) {
  // Affects the nine laid-out fields and both navigation buttons; extra street fields keep their
  // state.
  for (platform::TextField* f : allFields()) f->setEnabled(enabled);
  if (auto left = navigationItem().leftBarButtonItem()) left->setEnabled(enabled);
  if (auto right = navigationItem().rightBarButtonItem()) right->setEnabled(enabled);
}

// --- error keys ---

void GLWKitContactEditController::undecorateTextFields() {
  // Restores the normal style on every numbered field; the last name is not included.
  for (platform::TextField* f : {firstName.get(), street1.get(), street2.get(), street3.get(), city.get(), state.get(),
                                 zipCode.get(), teleNumber.get()})
    GLWUIUtils::formatTextField(*f);
}

void GLWKitContactEditController::decorateFieldsUsingErrorList(const std::vector<std::string>& keys) {
  for (const auto& key : keys) handleAddressBookErrorToDecorateFields(key);
}

// Each key marks its field. The telephone key is compared as a literal string. The combined
// province/postal-code key marks zip, and also the state when the current region's code is exactly
// "US". Any other key shows a save-error alert, once per unrecognised key.
void GLWKitContactEditController::handleAddressBookErrorToDecorateFields(const std::string& key) {
  auto mark = [](platform::TextField& f) { GLWUIUtils::formatTextFieldWithError(f); };
  if (key == kGLWAddressErrorFirstName) return mark(*firstName);
  if (key == kGLWAddressErrorLastName) return mark(*lastName);
  if (key == kGLWAddressErrorCity) return mark(*city);
  if (key == kGLWAddressErrorStreet1) return mark(*street1);
  if (key == kGLWAddressErrorStreet2) return mark(*street2);
  if (key == kGLWAddressErrorProvince) return mark(*state);
  if (key == kGLWAddressErrorPostalCode) return mark(*zipCode);
  if (key == "GLWAddressErrorTelephoneNumber") return mark(*teleNumber);
  if (key == kGLWAddressErrorProvincePostalCode) {
    mark(*zipCode);
    auto code = mCurrentRegion_.find("countryCode");
    if (code != mCurrentRegion_.end() && code->second.isText() && code->second.text() == "US") mark(*state);
    return;
  }
  GLWUIUtils::showModalAlertWithTitle(tx("Error Hint"), tx("Save contact error"), tx("OK"));
}

// --- pickers ---

void GLWKitContactEditController::beginPickerUpSequence(platform::TextField& field) {
  const bool province = &field == state.get();
  if (!province && &field != city.get()) return;
  const auto code = GLWContactUtils::getCountryCodeFromString(country->text());
  pickerOn_ = true;
  const int mode = province ? 1 : 2;
  picker_ = GLWBillingPickerView::create(Rect::make(0, 60, 320, 220), mode, 0, 0, 0, 0, code, state->text());
  picker_->selectRow(0, 0, false);
  picker_->setPickerDelegate(std::weak_ptr<GLWMonthYearPickerDelegate>(
      std::static_pointer_cast<GLWMonthYearPickerDelegate>(self())));
  // The wheel starts at the field's current text, or failing that at the picker's own selected
  // entry.
  if (province) {
    if (!state->text().empty())
      picker_->setState(state->text());
    else if (picker_->selectedState())
      picker_->setState((*picker_->selectedState()).at("name").text());
  } else {
    if (!city->text().empty())
      picker_->setCity(city->text());
    else if (picker_->selectedCity())
      picker_->setCity((*picker_->selectedCity()).at("name").text());
  }
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  auto done = [weak, mode](platform::StringPickerSheet&, long, const std::optional<std::string>&) {
    auto s = std::dynamic_pointer_cast<GLWKitContactEditController>(weak.lock());
    if (!s) return;
    // Empty wheels (a list that does not read) choose nothing: the fields
    // keep what the person entered.
    const bool chosen = s->picker_ && (mode == 2 ? s->picker_->selectedCity() : s->picker_->selectedState());
    if (!chosen) return;
    if (mode == 2) {
      s->city->setText(s->selectedCity_.value_or(""));
      return;
    }
    // Choosing a different province clears the city, so a city from another province is not kept.
    if (s->selectedState_.value_or("") != s->state->text()) s->city->setText("");
    s->state->setText(s->selectedState_.value_or(""));
  };
  // The sheet is anchored to the tapped field and shows the picker built above.
  sheet_ = GLWPicker::showPickerWithTitle(tx(province ? "Please select province" : "Please select city"), done,
                                          nullptr, std::static_pointer_cast<platform::View>(field.shared_from_this()),
                                          picker_);
}

void GLWKitContactEditController::selectedState(const platform::Dict& province) {
  // Stores the province name from the picker; a dictionary without a text name leaves the previous
  // selection.
  auto it = province.find("name");
  if (it != province.end() && it->second.isText()) selectedState_ = it->second.text();
}

void GLWKitContactEditController::selectedCity(const platform::Dict& city) {
  // Stores the city name from the picker; a dictionary without a text name leaves the previous
  // selection.
  auto it = city.find("name");
  if (it != city.end() && it->second.isText()) selectedCity_ = it->second.text();
}

// --- countries ---

void GLWKitContactEditController::end_GetCountryListTask() {
  // For mail-for-me orders or a site country other than US there is a single region. That is the
  // site's own country when the dictionary knows it (for example "cn" becomes "CN"), otherwise
  // United States. Only a US site on other orders lists every country.
  const std::string website = GLWUIUtils::getCountryCode();
  if (orderType_ == "mailForMe" || platform::caseInsensitiveCompare(website, "US") != 0) {
    const std::string code = platform::uppercaseString(website);
    const auto names = GLWUIUtils::countryDictionary();
    auto it = names.find(code);
    if (it != names.end())
      regions_ = {platform::Value(platform::Dict{{"countryCode", platform::Value(code)},
                                                 {"countryName", platform::Value(it->second)}})};
    else
      regions_ = {platform::Value(platform::Dict{{"countryCode", platform::Value("US")},
                                                 {"countryName", platform::Value("United States")}})};
  } else {
    regions_ = GLWUIUtils::listOfCountries();
  }
  syncUIToDeviceRegion();
}

void GLWKitContactEditController::syncUIToDeviceRegion() {
  // The contact's stored country wins; otherwise the site's country code is used. Matching is
  // case-insensitive.
  const GLWText stored = contact_ && contact_->address ? contact_->address->country : std::nullopt;
  const std::string wanted = stored ? *stored : GLWUIUtils::getCountryCode();
  std::optional<platform::Dict> us;
  mCurrentRegion_.clear();
  bool found = false;
  for (const auto& region : regions_) {
    const std::string code = region["countryCode"].isText() ? region["countryCode"].text() : "";
    if (platform::caseInsensitiveCompare(code, wanted) == 0) {
      mCurrentRegion_ = region.dict();
      found = true;
      break;
    }
    // A US entry met before the match is kept as the fallback. Without a match the whole list is
    // scanned, so US is found whenever the list has it. With neither, the region stays empty and
    // the label shows "".
    if (platform::caseInsensitiveCompare(code, "US") == 0) us = region.dict();
  }
  if (!found && us) mCurrentRegion_ = *us;
  updateUIForSelectedRegion();
}

void GLWKitContactEditController::updateUIForSelectedRegion() {
  zipCode->setKeyboardType(platform::KeyboardType::NumbersAndPunctuation);
  auto name = mCurrentRegion_.find("countryName");
  country->setText(name != mCurrentRegion_.end() && name->second.isText() ? name->second.text() : "");
  // When shipping must stay local, the country row is disabled and its arrow hidden, so the single
  // region cannot be changed.
  const bool local = GLWContactUtils::changeShippingToLocalAddress();
  addCountryBtn->setEnabled(!local);
  addCountryArrow->setHidden(local);
  country->setEnabled(!local);
}

void GLWKitContactEditController::showRegions() {
  // The table's delegate and data source are this screen, which answers from regions_.
  // countryTable_ keeps the table controller referenced while it is shown.
  auto table = std::make_shared<platform::ViewController>();
  auto view = std::make_shared<platform::TableView>(platform::Screen::main().bounds(), platform::TableViewStyle::Plain);
  auto me = self();
  view->setDelegate(std::weak_ptr<platform::TableViewDelegate>(std::static_pointer_cast<platform::TableViewDelegate>(me)));
  view->setDataSource(
      std::weak_ptr<platform::TableViewDataSource>(std::static_pointer_cast<platform::TableViewDataSource>(me)));
  // The rows start below the status and navigation bars.
  view->setContentInset({kGLWBarsHeight, 0, 0, 0});
  table->setView(view);
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  GLWUIUtils::initBackButtonOn(*table, platform::ControlAction{"backButtonClicked2", [weak] {
                                 if (auto s = std::dynamic_pointer_cast<GLWKitContactEditController>(weak.lock()))
                                   s->backButtonClicked2();
                               }},
                               this);
  GLWUIUtils::initTitle(tx("SELECT COUNTRY"), table->navigationItem());
  countryTable_ = table;
  if (auto* nav = navigationController()) nav->pushViewController(table, true);
}

void GLWKitContactEditController::backButtonClicked2() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

std::int64_t GLWKitContactEditController::tableViewNumberOfRowsInSection(platform::TableView&, std::int64_t) {
  // One row per region in regions_.
  return static_cast<std::int64_t>(regions_.size());
}

std::optional<double> GLWKitContactEditController::tableViewHeightForRowAtIndexPath(platform::TableView&,
                                                                                   platform::IndexPath) {
  return GLWUIUtils::isTablet() ? 60 : 44;
}

std::shared_ptr<platform::TableViewCell> GLWKitContactEditController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier("Cell");
  if (!cell) cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, "Cell");
  const auto& region = regions_[static_cast<std::size_t>(indexPath.row)];
  cell->textLabel().setText(region["countryName"].isText() ? region["countryName"].text() : "");
  GLWUIUtils::formatText(cell->textLabel(), 4);
  // A row is checked when its dictionary equals the current region. An empty current region checks
  // no row.
  const bool current = !mCurrentRegion_.empty() && region.dict() == mCurrentRegion_;
  cell->setAccessoryType(current ? platform::TableViewCellAccessoryType::Checkmark
                                 : platform::TableViewCellAccessoryType::None);
  return cell;
}

void GLWKitContactEditController::tableViewDidSelectRowAtIndexPath(platform::TableView&,
                                                                    platform::IndexPath indexPath) {
  // Rows outside the list are ignored. Otherwise the region is taken, the country row refreshed
  // and the table popped.
  if (static_cast<std::size_t>(indexPath.row) >= regions_.size()) return;
  mCurrentRegion_ = regions_[static_cast<std::size_t>(indexPath.row)].dict();
  updateUIForSelectedRegion();
  backButtonClicked2();
}
