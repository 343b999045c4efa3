/*
 * Builds and runs the shipping-address list screen: contactListNib lays out the page in code and
 * binds its outlets and button actions to the controller, and contactListCellNib builds the single
 * or multi-select row cells. The constructor reads the contact list, the newest recent contact and
 * the user's own address from the context. viewDidLoad widens the layout to the screen and then
 * runs the setup steps in a fixed order, because each section is placed below the one before it.
 * The contact table is fed by dataInUse, which serves either the groups built per index character
 * or the search results. A refresh goes through a contact collection wrapper kept in a file-wide
 * slot, and its callbacks rebuild the data and the layout. scrollViewDidScroll passes scrolling
 * back and forth between the page and the table.
 */
#include "print/recipients/GLWKitContactListController.h"

#include "platform/addressbook/address_book.h"
#include "platform/image/named_images.h"
#include "platform/text/string_ops.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "print/GLWTracker.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWProjectBase.h"
#include "print/recipients/GLWContactUtils.h"
#include "print/recipients/GLWRecipientNotifications.h"

using platform::Rect;

namespace {

// Height of the rule under a section title on phones; tablets draw a 1-point rule instead.
constexpr double kHeaderLine = 2;
const platform::Color kSearchGrey = platform::Color::rgba(166 / 255.0, 170 / 255.0, 173 / 255.0, 1);
const platform::Color kNavTint = platform::Color::rgba(116 / 255.0, 186 / 255.0, 227 / 255.0, 1);

// A function-local static, so every list screen shares one wrapper. Each startCollection replaces
// it, which drops the wrapper from any collection still running.
std::shared_ptr<GLWContactCollectionWrapper>& cwSlot() {
  static std::shared_ptr<GLWContactCollectionWrapper> slot;
  return slot;
}

std::string tx(const std::string& key) { return GLWUIUtils::text(key); }

// Each of these helpers changes one part of a frame and keeps the rest as it was.
void setWidth(platform::View& view, double width) {
  Rect f = view.frame();
  f.size.width = width;
  view.setFrame(f);
}
void setY(platform::View& view, double y) {
  Rect f = view.frame();
  f.origin.y = y;
  view.setFrame(f);
}
void setHeight(platform::View& view, double height) {
  Rect f = view.frame();
  f.size.height = height;
  view.setFrame(f);
}
// The bottom edge, used to stack each section under the one above it.
double bottom(const platform::View& view) { return view.frame().origin.y + view.frame().size.height; }

// Creates the view with its frame, adds it to the parent and returns it so it can be kept as an
// outlet.
template <typename T>
std::shared_ptr<T> add(platform::View& parent, const Rect& frame) {
  auto view = std::make_shared<T>(frame);
  parent.addSubview(view);
  return view;
}

}  // namespace

// Builds a row cell whose reuse name is the device nib name. Tablets use 540x63 and phones 320x57.
// The multi-select cell moves the labels from x 15 to x 50 to make room for the checkbox and hides
// the arrow, so on a phone the name label is 320 - 50 - 80 = 190 wide. The result holds only the
// cell, which loadFromNib picks out by type.
std::vector<std::shared_ptr<platform::Responder>> contactListCellNib(bool multi, bool tablet) {
  const double width = tablet ? 540 : 320, height = tablet ? 63 : 57;
  const std::string name = GLWUIUtils::deviceNibName(multi ? kGLWContactListMultiCellNib : kGLWContactListCellNib);
  auto cell = std::make_shared<GLWKitContactListCell>(name);
  cell->setFrame(Rect::make(0, 0, width, height));
  platform::View& content = cell->contentView();
  content.setFrame(cell->bounds());
  const double x = multi ? 50 : 15;
  cell->cellLabel = add<platform::Label>(content, Rect::make(x, 8, width - x - 80, 22));
  cell->cellAddressLabel = add<platform::Label>(content, Rect::make(x, 32, width - x - 40, 18));
  cell->arrowImageView = add<platform::ImageView>(content, Rect::make(width - 30, 21, 9, 14));
  cell->arrowImageView->setImage(platform::imageNamed("glwlib_arrow_right"));
  cell->arrowImageView->setHidden(multi);
  if (multi) {
    // Centres the 24-point checkbox vertically; on a phone that gives (57 - 24) / 2 = 16.5.
    cell->checkboxImgView = add<platform::ImageView>(content, Rect::make(15, (height - 24) / 2, 24, 24));
    cell->checkboxImgView->setImage(platform::imageNamed("check_select_off.png"));
  }
  // A 1-point rule from x 15 along the bottom, plus a full-width 2-point line that starts hidden.
  cell->cellLine = add<platform::ImageView>(content, Rect::make(15, height - 1, width - 15, 1));
  cell->thickLine = add<platform::View>(content, Rect::make(0, height - 2, width, 2));
  cell->thickLine->setHidden(true);
  return {cell};
}

// --- the cell ---

GLWKitContactListCell::GLWKitContactListCell(std::string reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

// Registers the recipient layouts the first time a name is missing. Returns the first loaded
// object that is a GLWKitContactListCell, or null, and the caller then falls back to a plain cell.
std::shared_ptr<GLWKitContactListCell> GLWKitContactListCell::loadFromNib(const std::string& nibName) {
  if (!platform::Nib::exists(nibName)) GLWRegisterRecipientNibs();
  for (const auto& object : platform::Nib::loadNibNamed(nibName, nullptr))
    if (auto cell = std::dynamic_pointer_cast<GLWKitContactListCell>(object)) return cell;
  return nullptr;
}

// Widens by however much the screen is wider than 320, so 375 adds 55. Unlike the controller's
// version it makes no exception for tablets.
void GLWKitContactListCell::adjustViewWidthToScreenWidth(platform::View& view) {
  setWidth(view, view.frame().size.width + platform::Screen::main().bounds().size.width - 320);
}

// Puts the arrow 5 points past the current end of the name label, and does nothing when either
// view is missing. It runs on each configured cell because the label can be widened after loading.
void GLWKitContactListCell::placeArrow() {
  if (!arrowImageView || !cellLabel) return;
  Rect f = arrowImageView->frame();
  f.origin.x = cellLabel->frame().origin.x + cellLabel->frame().size.width + 5;
  arrowImageView->setFrame(f);
}

// --- the screen's layout ---

std::vector<std::shared_ptr<platform::Responder>> contactListNib(platform::Responder* owner, double width) {
  // Without a GLWKitContactListController as owner the views are built but nothing is bound. The
  // sections get fixed starting positions: my address at 20, recent at 128, login at 200, note at
  // 250 and contacts at 320. The setup methods move them later.
  auto* screen = dynamic_cast<GLWKitContactListController*>(owner);
  const double height = platform::Screen::main().bounds().size.height;
  auto view = std::make_shared<platform::View>(Rect::make(0, 0, width, height));
  view->setBackgroundColor(platform::Color::whiteColor());
  // The page starts below the status and navigation bars.
  auto page = add<platform::ScrollView>(*view, Rect::make(0, 64, width, height - 64));
  auto mine = add<platform::View>(*page, Rect::make(0, 20, width, 108));
  auto mineLabel = add<platform::Label>(*mine, Rect::make(15, 0, width - 30, 30));
  auto mineName = add<platform::Label>(*mine, Rect::make(15, 40, width - 60, 20));
  auto mineValue = add<platform::Label>(*mine, Rect::make(15, 62, width - 60, 20));
  auto mineArrow = add<platform::ImageView>(*mine, Rect::make(width - 30, 50, 9, 14));
  mineArrow->setImage(platform::imageNamed("glwlib_arrow_right"));
  auto mineCheck = add<platform::ImageView>(*mine, Rect::make(15, 55, 24, 24));
  mineCheck->setHidden(true);
  // An invisible button over the whole my-address block takes its taps.
  auto mineButton = add<platform::Button>(*mine, Rect::make(0, 0, width, 108));
  auto recent = add<platform::View>(*page, Rect::make(0, 128, width, 72));
  auto recentTitle = add<platform::Label>(*recent, Rect::make(15, 0, width - 30, 30));
  auto recentDivider = add<platform::ImageView>(*recent, Rect::make(15, 40, width - 30, 1));
  auto recentTable = add<platform::TableView>(*recent, Rect::make(5, 54, width - 10, 50));
  auto login = add<platform::View>(*page, Rect::make(0, 200, width, 50));
  auto loginButton = add<platform::Button>(*login, Rect::make(15, 5, width - 30, 40));
  auto loginButtonLabel = add<platform::Label>(*login, Rect::make(25, 10, 60, 30));
  auto loginText = add<platform::Label>(*login, Rect::make(90, 10, width - 130, 30));
  auto note = add<platform::View>(*page, Rect::make(0, 250, width, 70));
  auto noteLabel = add<platform::Label>(*note, Rect::make(15, 0, width - 30, 44));
  noteLabel->setNumberOfLines(0);
  auto tips = add<platform::Button>(*note, Rect::make(15, 44, 160, 24));
  auto contacts = add<platform::View>(*page, Rect::make(0, 320, width, 400));
  auto contactsTitle = add<platform::Label>(*contacts, Rect::make(15, 0, width - 30, 30));
  auto divider = add<platform::ImageView>(*contacts, Rect::make(15, 40, width - 30, 1));
  auto table = add<platform::TableView>(*contacts, Rect::make(0, 48, width, 352));
  // As the table's header, the search bar scrolls with the rows; its divider is the last point row
  // of its 44.
  auto search = std::make_shared<platform::SearchBar>(Rect::make(0, 0, width, 44));
  table->setTableHeaderView(search);
  auto searchDivider = std::make_shared<platform::ImageView>(Rect::make(0, 43, width, 1));
  search->addSubview(searchDivider);
  // This bottom panel is removed in viewDidLoad. Its frame still sizes the table footer that the
  // add button moves into.
  auto buttonPanel = add<platform::View>(*view, Rect::make(0, height - 64, width, 64));
  auto addButton = add<platform::Button>(*buttonPanel, Rect::make(20, 10, width - 40, 44));
  auto toolbar = add<platform::Toolbar>(*view, Rect::make(0, 0, width, 44));
  // Created with an empty action, which is bound once the screen is known.
  auto done = std::make_shared<platform::BarButtonItem>("Done", platform::BarButtonItemStyle::Done,
                                                         platform::ControlAction{});
  toolbar->setItems({done});
  if (screen) {
    // The actions hold the screen weakly so the buttons do not keep it alive. Once the screen is
    // gone a bound action does nothing.
    std::weak_ptr<platform::ViewController> weak = screen->weak_from_this();
    auto bind = [weak](const char* name, void (GLWKitContactListController::*f)()) {
      return platform::ControlAction{name, [weak, f] {
                                       if (auto s = std::dynamic_pointer_cast<GLWKitContactListController>(weak.lock()))
                                         ((*s).*f)();
                                     }};
    };
    mineButton->addTarget(bind("selectMyAddress:", &GLWKitContactListController::selectMyAddress),
                          platform::kControlEventTouchUpInside);
    loginButton->addTarget(bind("loginUser:", &GLWKitContactListController::loginUser),
                           platform::kControlEventTouchUpInside);
    tips->addTarget(bind("showTips:", &GLWKitContactListController::showTips), platform::kControlEventTouchUpInside);
    addButton->addTarget(bind("addContact:", &GLWKitContactListController::addContact),
                         platform::kControlEventTouchUpInside);
    done->setAction(bind("dismissKeyboard:", &GLWKitContactListController::dismissKeyboard));
    screen->kbdToolbar = toolbar;
    screen->doneBtn = done;
    screen->baseScrollView = page;
    screen->myAddressView = mine;
    screen->myAddressLabel = mineLabel;
    screen->myAddressNameValue = mineName;
    screen->myAddressValue = mineValue;
    screen->myAddrDiscloseImg = mineArrow;
    screen->myAddrCheckImg = mineCheck;
    screen->myAddressButton = mineButton;
    screen->recentContactsView = recent;
    screen->recentContactsTitle = recentTitle;
    screen->dividerRetailerListView = recentDivider;
    screen->recentContactsTableView = recentTable;
    screen->myLoginView = login;
    screen->loginBtn = loginButton;
    screen->loginBtnLabel = loginButtonLabel;
    screen->loginLabel = loginText;
    screen->mainLabelView = note;
    screen->mainLabel = noteLabel;
    screen->showTipsButton = tips;
    screen->myContactsView = contacts;
    screen->myContactsTitle = contactsTitle;
    screen->dividerRetailerView = divider;
    screen->sfContactListTableView = table;
    screen->searchBar = search;
    screen->dividerView = searchDivider;
    screen->contactButtonView = buttonPanel;
    screen->addContactButton = addButton;
    // The view is set only after every outlet has been assigned.
    screen->setView(view);
  }
  return {view};
}

// --- creation ---

GLWKitContactListController::GLWKitContactListController(std::optional<std::string> layoutName,
                                                         platform::Value context)
    : GLWKitScreen(std::move(layoutName), std::move(context)) {
  // The part common to every creation.
  GLWUIUtils::initTitle(tx("SHIPPING ADDRESS"), navigationItem());
  // The index characters depend on the global locale at creation. Until rebuildGroups runs, there
  // is one empty group per character.
  charIndex_ = GLWContactListTable::charIndex(GLWWidgetController::sharedController().globalLocale());
  groupedContactList_.assign(charIndex_.size(), {});
  // The context.
  for (const auto& person : context_["contactList"].list())
    if (auto p = person.object<GLWPeople>()) inputContactList_.push_back(p);
  // Only the first entry of the recent list is kept as the newest contact.
  const auto& recent = context_["recentContactList"].list();
  if (!recent.empty())
    if (auto newest = recent.front().object<GLWPeople>()) recentContactList_.push_back(newest);
  // May be null, in which case setupMyAddressView collapses the section.
  myAddress_ = context_["myAddress"].object<GLWAddressBook>();
  if (context_["orderType"].isText()) orderType_ = context_["orderType"].text();
  // Empties the kit's selected contacts so that each opening starts with none chosen.
  GLWWidgetController::sharedController().setSelectedContactsList(GLWWidgetController::ContactList{});
  // Replaces the title set above when the screen serves mailForMe.
  if (mailForMe()) GLWUIUtils::initTitle(tx("RECIPIENTS"), navigationItem());
}

GLWKitContactListController::~GLWKitContactListController() {
  // Drops every observation made by this screen, including those set up by observeSelections.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// shared_from_this requires the screen to be owned by a shared_ptr, so this must not run in the
// constructor.
std::shared_ptr<GLWKitContactListController> GLWKitContactListController::self() {
  return std::static_pointer_cast<GLWKitContactListController>(shared_from_this());
}

// Returns the file-wide slot, the same wrapper for every instance.
const std::shared_ptr<GLWContactCollectionWrapper>& GLWKitContactListController::cw() { return cwSlot(); }

// Uses the given layout name or the device default. Loading with this as owner is what makes
// contactListNib bind the outlets.
void GLWKitContactListController::loadView() {
  const std::string name = layoutName_.value_or(GLWUIUtils::deviceNibName("GLWKitContactListController"));
  if (!platform::Nib::exists(name)) GLWRegisterRecipientNibs();
  platform::Nib::loadNibNamed(name, this);
}

// Tablets keep their layout widths. Phones grow by screenSize_.width - 320, so screenSize_ must be
// set before this is called.
void GLWKitContactListController::adjustViewWidthToScreenWidth(platform::View& view) const {
  if (GLWUIUtils::isTablet()) return;
  setWidth(view, view.frame().size.width + screenSize_.width - 320);
}

void GLWKitContactListController::viewDidLoad() {
  GLWKitScreen::viewDidLoad();
  GLWTrackingHelper::trackContactListScreen(true);
  // Tablets lay out for a fixed 540x620 area; phones use the whole screen.
  screenSize_ = GLWUIUtils::isTablet() ? platform::Size{540, 620} : platform::Screen::main().bounds().size;
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  GLWUIUtils::initBackButtonOn(*this, platform::ControlAction{"dismissController", [weak] {
                                 if (auto s = std::dynamic_pointer_cast<GLWKitContactListController>(weak.lock()))
                                   s->dismissController();
                               }});
  if (auto* nav = navigationController()) nav->navigationBar().setBarTintColor(kNavTint);
  // Widens the chain of views from the root down to the contact table.
  for (platform::View* v : {view().get(), static_cast<platform::View*>(baseScrollView.get()), myContactsView.get(),
                            static_cast<platform::View*>(myContactsTitle.get()),
                            static_cast<platform::View*>(dividerRetailerView.get()),
                            static_cast<platform::View*>(sfContactListTableView.get())})
    adjustViewWidthToScreenWidth(*v);
  // Narrows the table again on the two larger phones. A 320-wide table becomes 375 after widening
  // and then 315 on the iPhone6 branch.
  if (!GLWUIUtils::isTablet() && GLWUIUtils::isIphone6())
    setWidth(*sfContactListTableView, sfContactListTableView->frame().size.width - 60);
  else if (!GLWUIUtils::isTablet() && GLWUIUtils::isIphone6Plus())
    setWidth(*sfContactListTableView, sfContactListTableView->frame().size.width - 100);
  // The recent section copies its widths from the contacts section so the two line up.
  setWidth(*recentContactsView, myContactsView->frame().size.width);
  setWidth(*recentContactsTableView, sfContactListTableView->frame().size.width);
  setWidth(*recentContactsTitle, myContactsTitle->frame().size.width);
  setWidth(*dividerRetailerListView, dividerRetailerView->frame().size.width);
  adjustViewWidthToScreenWidth(*searchBar);
  adjustViewWidthToScreenWidth(*dividerView);
  adjustViewWidthToScreenWidth(*kbdToolbar);
  contactButtonView->removeFromSuperview();
  // The page scrolls first and the table only after scrollViewDidScroll hands over. With no
  // recents, setupRecentContactsView turns table scrolling back on.
  sfContactListTableView->setScrollEnabled(false);
  // The order matters: recents are placed under my address, and the contacts section under both.
  setupSearchBar();
  setupMyAddressView();
  setupRecentContactsView();
  setupMyContactsView();
  // The page can scroll exactly to the bottom of the contacts section.
  baseScrollView->setContentSize({baseScrollView->frame().size.width, bottom(*myContactsView)});
  // The controller is the page's delegate too, so scrollViewDidScroll sees both scroll views.
  baseScrollView->setDelegate(std::weak_ptr<platform::ScrollViewDelegate>(
      std::static_pointer_cast<platform::TableViewDelegate>(self())));
  addContactButton->setTitle(tx("ADD SHIPPING ADDRESS"), platform::kControlStateNormal);
  GLWUIUtils::skinButton(*addContactButton, "Primary");
  loginBtnLabel->setText(tx("Sign in"));
  GLWUIUtils::formatText(*loginBtnLabel, 5);
  GLWUIUtils::colorButtonWithThemeColor(*loginBtnLabel);
  loginLabel->setText(tx("to view your Glimpera contacts"));
  GLWUIUtils::formatText(*loginLabel, 4);
  // The prompt starts 5 points after the measured width of "Sign in". It takes the rest of the
  // button width, less 60 on tablets or 40 on phones.
  const int w = GLWUIUtils::textWidth(*loginBtnLabel);
  setWidth(*loginBtnLabel, w + 10);
  Rect f = loginLabel->frame();
  f.origin.x = loginBtnLabel->frame().origin.x + w + 5;
  f.size.width = loginBtn->frame().size.width - f.origin.x - (GLWUIUtils::isTablet() ? 60 : 40);
  loginLabel->setFrame(f);
  GLWUIUtils::makeLabelTextFit(*loginLabel);
  // Hidden at load; viewWillAppear sets it from the guest checkout setting when the user is not
  // logged in.
  myLoginView->setHidden(true);
  GLWUIUtils::formatDoneButtonOnKeyboardToolBar(*doneBtn);
}

void GLWKitContactListController::setupSearchBar() {
  // The controller handles the search text changes.
  searchBar->setDelegate(std::weak_ptr<platform::SearchBarDelegate>(
      std::static_pointer_cast<platform::SearchBarDelegate>(self())));
  searchBar->setPlaceholder(tx("Search Address"));
  searchBar->setImageForSearchBarIcon(platform::imageNamed("search_for_searchfield.png"), platform::SearchBarIcon::Search,
                                      platform::kControlStateNormal);
  platform::TextField& field = searchBar->searchField();
  field.setBorderStyle(platform::TextBorderStyle::None);
  field.layer().setBorderWidth(1);
  field.layer().setBorderColor(kSearchGrey);
  field.layer().setCornerRadius(15);
  field.setClipsToBounds(true);
  field.setBackgroundColor(platform::Color::whiteColor());
  // The toolbar is taken out of the page and becomes the search field's accessory, so its Done
  // button sits above the keyboard.
  kbdToolbar->removeFromSuperview();
  field.setInputAccessoryView(kbdToolbar);
  searchBar->setBackgroundColor(kSearchGrey);
  GLWUIUtils::styleKeyboardToolBar(*kbdToolbar);
}

void GLWKitContactListController::setupMyAddressView() {
  // The title is set before the early return, so it is styled even when the section is hidden.
  myAddressLabel->setText(tx("MY ADDRESS"));
  GLWUIUtils::formatText(*myAddressLabel, 0);
  // With no address the section gets a zero frame and is hidden, so the later sections start at y
  // 20.
  if (!myAddress_) {
    myAddressView->setFrame(Rect{});
    myAddressView->setHidden(true);
    return;
  }
  const bool tablet = GLWUIUtils::isTablet();
  myAddressView->setHidden(false);
  myAddressView->setFrame(tablet ? Rect::make(0, 20, 540, 119) : Rect::make(0, 20, 320, 108));
  GLWUIUtils::formatText(*myAddressValue, 6);
  GLWUIUtils::formatText(*myAddressNameValue, 4);
  // Unset text becomes "".
  auto o = [](const GLWText& t) { return t.value_or(""); };
  // The space is always added, even when the last name is unset.
  myAddressNameValue->setText(o(myAddress_->firstName) + " " + o(myAddress_->lastName));
  const auto& a = myAddress_->address;
  // Reads as "street1, city, province country", or stays empty when the contact has no address.
  myAddressValue->setText(a ? o(a->street1) + ", " + o(a->city) + ", " + o(a->province) + " " + o(a->country) : "");
  // mailForMe shows a checkbox instead of the arrow and moves the text right to make room for it.
  if (mailForMe()) {
    myAddrDiscloseImg->setHidden(true);
    myAddrCheckImg->setHidden(false);
    myAddressNameValue->setFrame(tablet ? Rect::make(98, 61, 445, 23) : Rect::make(59, 67, 238, 16));
    myAddressValue->setFrame(tablet ? Rect::make(98, 81, 445, 23) : Rect::make(59, 85, 238, 14));
  }
}

void GLWKitContactListController::setupRecentContactsView() {
  // With no recents the section collapses and scrolling goes to the table alone.
  if (recentContactList_.empty()) {
    recentContactsView->setFrame(Rect{});
    recentContactsView->setHidden(true);
    baseScrollView->setScrollEnabled(false);
    sfContactListTableView->setScrollEnabled(true);
    return;
  }
  // The layout's table gives way to the recent controller's own.
  const Rect tableFrame = recentContactsTableView->frame();
  recentContactsTableView->removeFromSuperview();
  recentContactsTitle->setText(tx("RECENT"));
  GLWUIUtils::formatText(*recentContactsTitle, 0);
  recentContactsController_ = std::make_shared<GLWRecentContactsTableViewController>();
  recentContactsController_->setRecentContactList(recentContactList_);
  recentContactsController_->setOrderType(orderType_);
  recentContactsTableView = std::dynamic_pointer_cast<platform::TableView>(recentContactsController_->view());
  recentContactsTableView->setFrame(tableFrame);
  // Heights follow the row count: one phone row makes the section 57 + 72 = 129 and the table 57 +
  // 50 = 107.
  const double r = GLWUIUtils::isTablet() ? 63 : 57;
  const double n = static_cast<double>(recentContactList_.size());
  // Starts right under my address, or at 20 when that section is hidden.
  const double y = myAddressView->isHidden() ? 20 : bottom(*myAddressView);
  recentContactsView->setHidden(false);
  recentContactsView->setFrame(Rect::make(0, y, view()->frame().size.width, r * n + 72));
  recentContactsTableView->setFrame(
      Rect::make(5, 54, recentContactsTableView->frame().size.width, r * n + 50));
  recentContactsView->addSubview(recentContactsTableView);
  recentContactsTableView->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
  recentContactsTableView->reloadData();
}

// Regroups the full list under charIndex_. The groups passed to search are built from this.
void GLWKitContactListController::rebuildGroups() {
  groupedContactList_ = GLWContactListTable::build(inputContactList_, mailForMe(), charIndex_);
}

void GLWKitContactListController::setupMyContactsView() {
  // Groups are rebuilt first, so the table reads fresh data when its data source is set.
  rebuildGroups();
  auto me = self();
  sfContactListTableView->setDataSource(std::weak_ptr<platform::TableViewDataSource>(me));
  sfContactListTableView->setDelegate(std::weak_ptr<platform::TableViewDelegate>(me));
  // The footer takes the size of the removed bottom panel so the add button keeps its frame inside
  // it.
  auto footer = std::make_shared<platform::View>(
      Rect::make(0, 0, contactButtonView->frame().size.width, contactButtonView->frame().size.height));
  footer->setBackgroundColor(platform::Color::whiteColor());
  // The add button sits in the table's footer, below the last contact.
  addContactButton->removeFromSuperview();
  footer->addSubview(addContactButton);
  sfContactListTableView->setTableFooterView(footer);
  sfContactListTableView->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
  myContactsTitle->setText(tx("ALL CONTACTS"));
  GLWUIUtils::formatText(*myContactsTitle, 0);
  // Run last so that the section's position sees the final frames of the sections above.
  positionMyContactsView();
}

void GLWKitContactListController::positionMyContactsView() {
  // The table height depends on the device. Tablets use 490, and a 667-point iPhone6 gets 667 -
  // 150 = 517.
  const double H = screenSize_.height;
  double tableHeight;
  if (GLWUIUtils::isTablet())
    tableHeight = 490;
  else if (GLWUIUtils::isIphone6())
    tableHeight = H - 150;
  else if (GLWUIUtils::isIphone6Plus())
    tableHeight = H - 170;
  else
    tableHeight = GLWUIUtils::isFourInchPhone() ? H - 108 : H - 64;
  setHeight(*sfContactListTableView, tableHeight);
  // g is the running top edge. It starts 22 under the recents when they show, otherwise under my
  // address, otherwise at 20.
  double g = 20;
  if (!recentContactsView->isHidden() && recentContactsView->frame().size.height > 0)
    g = bottom(*recentContactsView) + 22;
  else if (!myAddressView->isHidden())
    g = bottom(*myAddressView);
  auto& kit = GLWWidgetController::sharedController();
  // The sign-in row is placed only when the user is not in logged-in state 1 and guest checkout is
  // off.
  if (GLWAuthUtils::currentLoggedInState() != 1 && !kit.isGuestCheckoutEnabled(false)) {
    setY(*myLoginView, g);
    g += myLoginView->frame().size.height;
  }
  // The denied-access note takes its place only when contact access is denied; otherwise it is
  // hidden and takes no room.
  if (platform::ABAddressBook::authorizationStatus() == platform::kABAuthorizationStatusDenied) {
    setMainLabel();
    mainLabelView->setHidden(false);
    setY(*mainLabelView, g);
    g += mainLabelView->frame().size.height;
  } else {
    mainLabelView->setHidden(true);
  }
  Rect f = myContactsView->frame();
  // The 48 points above the table hold the title and the divider, matching the table's y in the
  // layout.
  myContactsView->setFrame(Rect::make(f.origin.x, g, f.size.width, tableHeight + 48));
}

void GLWKitContactListController::setMainLabel() {
  const std::string first = tx("Access to local contacts has been denied.\nWant to enable access? ");
  const std::string how = tx("Here's how...");
  platform::AttributedString text(first + how);
  platform::TextAttributes blue;
  blue.foregroundColor = platform::Color::rgba(0.15, 0.45, 0.6, 1);
  // The coloured range starts at the UTF-16 length of the first part because attributed ranges
  // count UTF-16 units, so translated text with characters outside the basic plane stays aligned.
  text.addAttributes(blue, platform::Range{platform::utf16Length(first), platform::utf16Length(how)});
  mainLabel->setAttributedText(text);
  GLWUIUtils::formatText(*mainLabel, 4);
  // The tips button carries the same text as the coloured part of the note.
  showTipsButton->setTitle(how, platform::kControlStateNormal);
}

// --- appearance ---

void GLWKitContactListController::viewWillAppear(bool animated) {
  GLWKitScreen::viewWillAppear(animated);
  auto& center = platform::NotificationCenter::defaultCenter();
  // Stops any earlier observations, including the recent controller's, before observeSelections
  // registers them again, so repeated appearances do not register twice.
  center.removeObserver(this, kGLWContactSelectedNotification);
  center.removeObserver(this, kGLWContactEditedNotification);
  if (recentContactsController_)
    center.removeObserver(recentContactsController_.get(), kGLWContactEditedNotification);
  // For mailForMe, the checkmarks and header are refreshed from the kit's current selection every
  // time the screen appears.
  if (mailForMe()) {
    observeSelections();
    updateHeaderAfterContactSelection();
    sfContactListTableView->reloadData();
    myAddrCheckImg->setImage(platform::imageNamed(myAddress_ && myAddress_->isSelected ? "check_select_on.png"
                                                                                       : "check_select_off.png"));
    recentContactsTableView->reloadData();
  }
  // Stops any spinner left from before the screen was covered.
  setInteractionEnabled(true);
  // The flag is cleared before the refresh, so only one refresh runs per request.
  if (isRefreshNeeded_) {
    isRefreshNeeded_ = false;
    refreshContactList();
  }
  if (GLWAuthUtils::currentLoggedInState() != 1)
    myLoginView->setHidden(GLWWidgetController::sharedController().isGuestCheckoutEnabled(false));
}

void GLWKitContactListController::dismissController() {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void GLWKitContactListController::dismissKeyboard() {
  if (searchBar) searchBar->searchField().resignFirstResponder();
}

// --- reload ---

void GLWKitContactListController::startCollection(bool allowLoginScreen) {
  // The wrapper holds the screen weakly as its delegate. allowLoginScreen decides whether
  // collection may show the login UI.
  cwSlot() = GLWContactCollectionWrapper::create(
      std::weak_ptr<GLWContactCollectionWrapperDelegate>(
          std::static_pointer_cast<GLWContactCollectionWrapperDelegate>(self())));
  cwSlot()->getGlimperaContactCollection(allowLoginScreen);
}

void GLWKitContactListController::refreshContactList() {
  // Interaction stays off and the tables stay empty until one of the collection callbacks runs.
  setInteractionEnabled(false);
  groupedContactList_.clear();
  recentContactList_.clear();
  if (recentContactsController_) recentContactsController_->setRecentContactList({});
  filteredTableData_.reset();
  sfContactListTableView->reloadData();
  recentContactsTableView->reloadData();
  startCollection(false);
}

void GLWKitContactListController::loginUser() {
  setInteractionEnabled(false);
  // Unlike a refresh, this keeps the current data and lets the login UI show.
  startCollection(true);
}

void GLWKitContactListController::changeAccount() {
  // Kept in a member so that the wrapper lives for the whole login.
  loginWrapper_ = GLWLoginWrapper::create(std::static_pointer_cast<GLWLoginWrapperDelegate>(self()), false);
  loginWrapper_->loginAndAllowUI(true, weak_from_this(), true);
}

void GLWKitContactListController::loginWrapperLoginSucceeded() {
  // Clears the project and order state held from the previous account before the contacts are
  // loaded again.
  auto& kit = GLWWidgetController::sharedController();
  kit.setServerProject(nullptr);
  kit.setCreatedProjectId(std::nullopt);
  kit.setServerOrder(nullptr);
  if (kit.project()) kit.project()->setServerProjectId(std::nullopt);
  refreshContactList();
}

void GLWKitContactListController::contactCollectionSuccessful(const std::optional<GLWPeopleList>& list) {
  setInteractionEnabled(true);
  // A null list keeps whatever was already shown.
  if (!list) return;
  const platform::Value context = GLWContactCollectionWrapper::assemblyContextData(list);
  inputContactList_.clear();
  for (const auto& person : context["contactList"].list())
    if (auto p = person.object<GLWPeople>()) inputContactList_.push_back(p);
  rebuildGroups();
  recentContactList_.clear();
  // Unlike the constructor, every recent entry is kept here.
  for (const auto& person : context["recentContactList"].list())
    if (auto p = person.object<GLWPeople>()) recentContactList_.push_back(p);
  myAddress_ = context["myAddress"].object<GLWAddressBook>();
  // A missing order type clears the stored one rather than keeping the old one.
  orderType_ = context["orderType"].isText() ? context["orderType"].text() : std::string();
  GLWWidgetController::sharedController().setSelectedContactsList(GLWWidgetController::ContactList{});
  sfContactListTableView->reloadData();
  recentContactsTableView->reloadData();
  // Both sections are rebuilt, and then the two tables are made 33 points shorter than the setup
  // left them.
  setupRecentContactsView();
  setHeight(*recentContactsTableView, recentContactsTableView->frame().size.height - 33);
  setupMyContactsView();
  baseScrollView->setContentSize({baseScrollView->frame().size.width, bottom(*myContactsView)});
  setHeight(*sfContactListTableView, sfContactListTableView->frame().size.height - 33);
}

void GLWKitContactListController::contactCollectionFailed(const platform::Error&) {
  setInteractionEnabled(true);
  // Turns interaction back on and shows a fixed alert.
  GLWUIUtils::showModalAlertWithTitle("Contact Collection Failed", "Failed with error:", "OK");
}

// --- interaction ---

void GLWKitContactListController::setInteractionEnabled(bool enabled) {
  // Each control is checked for null, so this can run before the layout exists.
  if (enabled)
    GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  else
    GLWSpinner::startActivityIndicator(*this);
  if (sfContactListTableView) sfContactListTableView->setUserInteractionEnabled(enabled);
  if (recentContactsTableView) recentContactsTableView->setUserInteractionEnabled(enabled);
  if (myAddressButton) myAddressButton->setEnabled(enabled);
  if (loginBtn) loginBtn->setEnabled(enabled);
  if (addContactButton) GLWUIUtils::enableButton(*addContactButton, enabled);
  if (auto left = navigationItem().leftBarButtonItem()) left->setEnabled(enabled);
  if (auto right = navigationItem().rightBarButtonItem()) right->setEnabled(enabled);
}

bool GLWKitContactListController::isCountryInternationalForContact(const GLWPeople& person) const {
  // Delegates to the wrapper's static check.
  return GLWContactCollectionWrapper::isCountryInternationalForContact(person);
}

// A new contact is added as selected and the groups are rebuilt; a null contact is ignored.
void GLWKitContactListController::insertNewContactRowInTable(const std::shared_ptr<GLWPeople>& person) {
  if (!person) return;
  person->isSelected = true;
  inputContactList_.push_back(person);
  rebuildGroups();
  sfContactListTableView->reloadData();
}

// --- the contact table ---

std::int64_t GLWKitContactListController::numberOfSectionsInTableView(platform::TableView& table) {
  // Only the contact table has sections here; any other table gets 0.
  if (&table != sfContactListTableView.get()) return 0;
  return static_cast<std::int64_t>(groupedContactList_.size());
}

std::int64_t GLWKitContactListController::tableViewNumberOfRowsInSection(platform::TableView& table,
                                                                         std::int64_t section) {
  // Rows come from dataInUse, so the search results while searching. A section outside that data
  // gives 0 rows.
  const auto& data = dataInUse();
  if (&table != sfContactListTableView.get() || section < 0 || static_cast<std::size_t>(section) >= data.size())
    return 0;
  return static_cast<std::int64_t>(data[static_cast<std::size_t>(section)].size());
}

std::vector<std::string> GLWKitContactListController::sectionIndexTitlesForTableView(platform::TableView&) {
  return charIndex_;
}

std::optional<std::string> GLWKitContactListController::tableViewTitleForHeaderInSection(platform::TableView&,
                                                                                        std::int64_t section) {
  // The title is the uppercased index character; a section outside the index has none.
  if (section < 0 || static_cast<std::size_t>(section) >= charIndex_.size()) return std::nullopt;
  return platform::uppercaseString(charIndex_[static_cast<std::size_t>(section)]);
}

std::optional<double> GLWKitContactListController::tableViewHeightForRowAtIndexPath(platform::TableView&,
                                                                                   platform::IndexPath) {
  return GLWUIUtils::isTablet() ? 63 : 57;
}

std::optional<double> GLWKitContactListController::tableViewHeightForHeaderInSection(platform::TableView& table,
                                                                                     std::int64_t section) {
  // Empty sections, for example those filtered out by a search, get a zero-height header so they
  // disappear.
  if (tableViewNumberOfRowsInSection(table, section) == 0) return 0;
  return GLWUIUtils::isTablet() ? 59 : 35;
}

std::shared_ptr<platform::View> GLWKitContactListController::tableViewViewForHeaderInSection(
    platform::TableView& table, std::int64_t section) {
  // A reused header is stripped of its old subviews and rebuilt, so labels never pile up.
  std::shared_ptr<platform::View> header = table.dequeueReusableHeaderFooterViewWithIdentifier("HeaderCell");
  if (!header) header = std::make_shared<platform::View>();
  for (auto& sub : std::vector<std::shared_ptr<platform::View>>(header->subviews())) sub->removeFromSuperview();
  header->setBackgroundColor(platform::Color::whiteColor());
  header->setFrame(Rect::make(0, 0, 290, 35));
  auto label = std::make_shared<platform::Label>(Rect::make(15, 0, 280, 35));
  label->setText(tableViewTitleForHeaderInSection(table, section).value_or(""));
  GLWUIUtils::formatText(*label, 5);
  adjustViewWidthToScreenWidth(*label);
  auto line = std::make_shared<platform::View>(Rect::make(10, 30, 280, kHeaderLine));
  line->setBackgroundColor(platform::Color::lightGrayColor());
  adjustViewWidthToScreenWidth(*line);
  // Tablets use their own title position, a 1-point rule and a 59-point header instead of the
  // phone layout.
  if (GLWUIUtils::isTablet()) {
    label->setFrame(Rect::make(40, 15, 280, 30));
    label->sizeToFit();
    line->setFrame(Rect::make(30, 57, 465, 1));
    header->setFrame(Rect::make(0, 0, 290, 59));
  }
  header->addSubview(label);
  header->addSubview(line);
  return header;
}

std::shared_ptr<platform::TableViewCell> GLWKitContactListController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath indexPath) {
  // mailForMe uses the multi-select cell; the nib name doubles as the reuse identifier.
  const std::string nib = GLWUIUtils::deviceNibName(mailForMe() ? kGLWContactListMultiCellNib : kGLWContactListCellNib);
  auto cell = std::dynamic_pointer_cast<GLWKitContactListCell>(table.dequeueReusableCellWithIdentifier(nib));
  if (!cell) {
    cell = GLWKitContactListCell::loadFromNib(nib);
    // When the layout cannot be loaded the row gets a plain empty cell.
    if (!cell) return std::make_shared<platform::TableViewCell>();
    // Widened once, when loaded: a reused cell keeps its widths.
    for (platform::View* v :
         {static_cast<platform::View*>(cell.get()), static_cast<platform::View*>(cell->cellLabel.get()),
          static_cast<platform::View*>(cell->cellAddressLabel.get()),
          static_cast<platform::View*>(cell->cellLine.get()), cell->thickLine.get()})
      if (v) adjustViewWidthToScreenWidth(*v);
  }
  cell->placeArrow();
  const auto& section = dataInUse()[static_cast<std::size_t>(indexPath.section)];
  const auto& person = section[static_cast<std::size_t>(indexPath.row)];
  std::string name = GLWContactUtils::getFullNameForContact(*person);
  cell->cellLabel->setText(name.empty() ? tx("No Name") : name);
  GLWUIUtils::formatText(*cell->cellLabel, 4);
  if (person->addressList && !person->addressList->empty() && person->addressList->front()) {
    const auto& a = *person->addressList->front();
    auto o = [](const GLWText& t) { return t.value_or(""); };
    // The country adds the localized "China" whenever it is set. The parts are joined with no
    // separators.
    cell->cellAddressLabel->setText((a.country ? tx("China") : std::string()) + o(a.province) + o(a.city) +
                                    o(a.street1) + o(a.street2) + o(a.street3));
  } else {
    cell->cellAddressLabel->setText(tx("No Address"));
  }
  GLWUIUtils::formatText(*cell->cellAddressLabel, 6);
  if (cell->checkboxImgView) {
    bool ticked = false;
    const auto& chosen = GLWWidgetController::sharedController().selectedContactsList();
    // A box is ticked only when the person is selected, the kit holds a chosen list, and the
    // person with their first address is found in that list.
    if (person->isSelected && chosen && person->addressList && !person->addressList->empty()) {
      auto view = GLWAddressBook::withPeopleContact(person.get(), person->addressList->front().get());
      platform::List list;
      for (const auto& c : *chosen) list.push_back(platform::Value::object(c));
      ticked = GLWContactUtils::doesContactExistsInAddressArray(*view, list);
    }
    cell->checkboxImgView->setImage(platform::imageNamed(ticked ? "check_select_on.png" : "check_select_off.png"));
  }
  // The last row of each section is flagged through isLastCell.
  if (static_cast<std::size_t>(indexPath.row) + 1 == section.size()) cell->isLastCell(true);
  return cell;
}

void GLWKitContactListController::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                                    platform::IndexPath indexPath) {
  const auto& data = dataInUse();
  // Indexes outside the data in use are ignored.
  if (static_cast<std::size_t>(indexPath.section) >= data.size()) return;
  const auto& section = data[static_cast<std::size_t>(indexPath.section)];
  if (static_cast<std::size_t>(indexPath.row) >= section.size()) return;
  selectedCell_.reset();
  if (platform::TableViewCell* cell = table.cellForRowAtIndexPath(indexPath))
    selectedCell_ = std::dynamic_pointer_cast<GLWKitContactListCell>(cell->shared_from_this());
  selectedIndex_ = indexPath;
  handleAddressSelection(section[static_cast<std::size_t>(indexPath.row)]);
}

// --- search and scrolling ---

void GLWKitContactListController::searchBarTextDidChange(platform::SearchBar&, const std::string& text) {
  // Empty text drops the filter and goes back to the full groups.
  if (text.empty())
    filteredTableData_.reset();
  else
    filteredTableData_ = GLWContactListTable::search(groupedContactList_, text);
  sfContactListTableView->reloadData();
  // Scrolls the page so the contacts section sits 13 points below the top.
  baseScrollView->setContentOffset({baseScrollView->contentOffset().x, myContactsView->frame().origin.y - 13});
}

void GLWKitContactListController::scrollViewDidScroll(platform::ScrollView& scrollView) {
  const bool isTable = &scrollView == sfContactListTableView.get();
  if (!isTable && &scrollView != baseScrollView.get()) return;
  // Each scroll view keeps its own last offset, so the direction is measured per view.
  double& last = isTable ? tableLastContentOffset_ : pageLastContentOffset_;
  const double now = scrollView.contentOffset().y;
  const bool forward = now > last, back = now < last;
  last = now;
  const double top = myContactsView->frame().origin.y - 13;
  // A page scrolled forward past the contacts top snaps there. With a recents section the table
  // then takes over the scrolling; if the section sits at y 200, the snap point is 187.
  if (!isTable && forward && now >= top) {
    baseScrollView->setContentOffset({baseScrollView->contentOffset().x, top}, true);
    if (recentContactsView->frame().size.height > 0) {
      sfContactListTableView->setScrollEnabled(true);
      baseScrollView->setScrollEnabled(false);
    }
  } else if (isTable && back && now <= 0) {
    if (recentContactsView->frame().size.height > 0) {
      sfContactListTableView->setScrollEnabled(false);
      baseScrollView->setScrollEnabled(true);
    }
  }
}
