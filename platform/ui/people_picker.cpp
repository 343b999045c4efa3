/*
 * Lists the address book's persons and then one person's multi-value entries, telling a weakly
 * held delegate what was chosen. The person list's first appearance calls startListing, which
 * checks authorization: denied, restricted or a book that cannot be opened leads to showRefused;
 * authorized lists at once; otherwise the picker waits for the access request, whose answer
 * reaches accessAnswered on the main thread. A tapped person is offered to the delegate and, if it
 * continues, a ValueList of that person's entries is pushed. Both list controllers read the
 * picker's persons_ and values_ directly.
 */
#include "platform/ui/people_picker.h"

#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/text/date_format.h"
#include "platform/text/locale.h"
#include "platform/text/resources.h"
#include "platform/ui/label.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/table_view_controller.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"addressbook"};

// The platform's own texts of the picker, in the device's language.
std::string pickerText(const std::string& key) {
  const std::string folder = Resources::root() + "/addressbook/";
  // Tries each localization in fallback order; the first strings table holding the key wins, and
  // with no match the key itself is shown.
  for (const std::string& localization : Resources::localizationFallbacks(Locale::preferredLanguages())) {
    auto table = Resources::stringsTableAtPath(folder + localization + ".lproj/AddressBookUI.strings");
    if (!table) continue;
    if (auto it = table->find(key); it != table->end()) return it->second;
  }
  return key;
}

// The multi-value properties in the order the person's screen shows them.
const std::vector<ABPropertyID>& allValueProperties() {
  // Built once; used in this order whenever displayed_ is unset.
  static const std::vector<ABPropertyID> all{kABPersonPhoneProperty,  kABPersonEmailProperty,
                                             kABPersonURLProperty,    kABPersonDateProperty,
                                             kABPersonInstantMessageProperty, kABPersonAddressProperty};
  return all;
}

// The rows start below the status bar and the navigation bar, which lie
// over the table's top.
void startBelowTheBars(TableView& table) {
  // The inset keeps the rows clear of both bars, and the offset of minus that inset makes the
  // first row start right below them rather than under them.
  const double top = kStatusBarHeight + kBarHeight;
  table.setContentInset({top, 0, 0, 0});
  table.setContentOffset({0, -top});
}

// Text is returned as is and dates as yyyy-MM-dd; anything else is read as a dictionary whose
// non-empty text parts are joined by single spaces in iteration order, so parts "1 Main St", ""
// and "Springfield" give "1 Main St Springfield".
std::string valueText(const Value& value) {
  if (value.isText()) return value.text();
  if (value.isDate()) return DateFormatter("yyyy-MM-dd").stringFromDate(value.date());
  std::string out;
  for (const auto& [key, part] : value.dict()) {
    if (part.isText() && !part.text().empty()) out += (out.empty() ? "" : " ") + part.text();
  }
  return out;
}

}  // namespace

// The list of persons.

class PeoplePickerNavigationController::PersonList : public TableViewController {
 public:
  explicit PersonList(PeoplePickerNavigationController& picker) : picker_(picker) {}

  void viewDidLoad() override { startBelowTheBars(tableView()); }

  void viewWillAppear(bool animated) override {
    TableViewController::viewWillAppear(animated);
    // Only the first appearance starts listing; later appearances in the Waiting, Granted or
    // Refused state ask nothing again.
    if (picker_.access_ == AccessState::NotAsked) picker_.startListing();
  }

  std::int64_t tableViewNumberOfRowsInSection(TableView&, std::int64_t) override {
    return static_cast<std::int64_t>(picker_.persons_.size());
  }

  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, IndexPath indexPath) override {
    auto cell = table.dequeueReusableCellWithIdentifier("person");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "person");
    // The row count is persons_.size(), so this row is in range; a person without a composite name
    // shows the localized "No Name".
    auto name = picker_.persons_.at(static_cast<std::size_t>(indexPath.row))->compositeName();
    cell->textLabel().setText(name ? *name : pickerText("No Name"));
    return cell;
  }

  void tableViewDidSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override {
    table.deselectRowAtIndexPath(indexPath, false);
    picker_.personTapped(static_cast<std::size_t>(indexPath.row));
  }

  // Shown in place of rows: the caller clears persons_ first, so the reload leaves the table empty
  // with this view behind it.
  void showRefused() {
    auto empty = std::make_shared<View>(tableView().bounds());
    empty->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
    const double width = tableView().bounds().width();
    auto title = std::make_shared<Label>();
    title->setFont(Font::boldSystemFontOfSize(17));
    title->setTextAlignment(TextAlignment::Center);
    title->setText(pickerText("No Access"));
    // Labels take the table width at this moment less 20-point margins, e.g. 375 wide gives 335.
    title->setFrame(Rect::make(20, 120, width - 40, 30));
    auto message = std::make_shared<Label>();
    message->setFont(Font::systemFontOfSize(14));
    message->setTextAlignment(TextAlignment::Center);
    message->setNumberOfLines(0);
    message->setText(pickerText("No Access Message"));
    message->setFrame(Rect::make(20, 160, width - 40, 60));
    empty->addSubview(title);
    empty->addSubview(message);
    tableView().setBackgroundView(empty);
    tableView().reloadData();
  }

 private:
  // The owning picker, whose persons_ and access_ this list reads directly.
  PeoplePickerNavigationController& picker_;
};

// The values of one person.

class PeoplePickerNavigationController::ValueList : public TableViewController {
 public:
  // One shown entry: the property, the entry's position in that property's multi value, its
  // localized label and its display text.
  struct Row {
    ABPropertyID property;
    std::size_t index;
    std::string label;
    std::string value;
  };

  ValueList(PeoplePickerNavigationController& picker, std::shared_ptr<ABPerson> person, std::vector<Row> rows)
      : picker_(picker), person_(std::move(person)), rows_(std::move(rows)) {}

  const std::shared_ptr<ABPerson>& person() const { return person_; }
  void viewDidLoad() override { startBelowTheBars(tableView()); }
  const std::vector<Row>& rows() const { return rows_; }

  std::int64_t tableViewNumberOfRowsInSection(TableView&, std::int64_t) override {
    return static_cast<std::int64_t>(rows_.size());
  }

  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, IndexPath indexPath) override {
    auto cell = table.dequeueReusableCellWithIdentifier("value");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "value");
    const Row& row = rows_.at(static_cast<std::size_t>(indexPath.row));
    cell->textLabel().setText(row.label);
    if (Label* detail = cell->detailTextLabel()) detail->setText(row.value);
    return cell;
  }

  void tableViewDidSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override {
    table.deselectRowAtIndexPath(indexPath, false);
    picker_.valueTapped(static_cast<std::size_t>(indexPath.row));
  }

 private:
  PeoplePickerNavigationController& picker_;
  std::shared_ptr<ABPerson> person_;
  std::vector<Row> rows_;
};

PeoplePickerNavigationController::PeoplePickerNavigationController() : list_(std::make_shared<PersonList>(*this)) {
  list_->setTitle(pickerText("All Contacts"));
  cancel_ = std::make_shared<BarButtonItem>(pickerText("Cancel"), BarButtonItemStyle::Plain,
                                            ControlAction{"cancel:", [this] { cancelTapped(); }});
  list_->navigationItem().setRightBarButtonItem(cancel_);
  setViewControllers({list_});
}

// Clearing the action leaves the button, if anything still holds it, with nothing to call on a
// destroyed picker.
PeoplePickerNavigationController::~PeoplePickerNavigationController() { cancel_->setAction({}); }

TableView& PeoplePickerNavigationController::personTable() { return list_->tableView(); }

TableView* PeoplePickerNavigationController::valueTable() {
  // Null once the value list is popped, even though values_ still holds it.
  return values_ && topViewController() == values_.get() ? &values_->tableView() : nullptr;
}

// Linear search; the first person with the id gives the row.
std::optional<IndexPath> PeoplePickerNavigationController::rowOfPerson(ABRecordID id) const {
  for (std::size_t i = 0; i < persons_.size(); ++i) {
    if (persons_[i]->recordID() == id) return IndexPath{0, static_cast<std::int64_t>(i)};
  }
  return std::nullopt;
}

// Searches only the value list most recently built; null when no person has been opened.
std::optional<IndexPath> PeoplePickerNavigationController::rowOfValue(ABPropertyID property, std::size_t index) const {
  if (!values_) return std::nullopt;
  const auto& rows = values_->rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].property == property && rows[i].index == index) return IndexPath{0, static_cast<std::int64_t>(i)};
  }
  return std::nullopt;
}

void PeoplePickerNavigationController::startListing() {
  assertOnMain();
  const ABAuthorizationStatus status = ABAddressBook::authorizationStatus();
  // Refused without opening the book at all.
  if (status == kABAuthorizationStatusDenied || status == kABAuthorizationStatusRestricted) {
    showRefused();
    return;
  }
  // The book is opened once and reused by later calls.
  if (!book_) {
    OptionalError error;
    book_ = ABAddressBook::createWithOptions({}, &error);
    if (!book_) {
      logWarning(kLog, "the people picker cannot open the address book: " +
                           (error ? error->localizedDescription() : std::string("no book")));
      showRefused();
      return;
    }
  }
  if (status == kABAuthorizationStatusAuthorized) {
    access_ = AccessState::Granted;
    listPersons();
    return;
  }
  access_ = AccessState::Waiting;
  // The answer holds the picker only weakly, and the callback hops to the main queue before
  // accessAnswered runs.
  auto answer = bindWeak(weakFrom(this), &PeoplePickerNavigationController::accessAnswered);
  book_->requestAccess([answer](bool granted, const OptionalError&) mutable {
    DispatchQueue::main().async([answer, granted]() mutable { answer(granted); });
  });
}

void PeoplePickerNavigationController::accessAnswered(bool granted) {
  // Only an answer to a pending request counts; a second answer, or one after the state moved on,
  // is dropped.
  if (access_ != AccessState::Waiting) return;
  if (!granted) {
    showRefused();
    return;
  }
  access_ = AccessState::Granted;
  listPersons();
}

void PeoplePickerNavigationController::listPersons() {
  // Replaces the whole list, then reloads so the table reads the new count.
  persons_ = book_->allPeople();
  list_->tableView().reloadData();
}

void PeoplePickerNavigationController::showRefused() {
  // Refused is final: startListing is reached only from NotAsked and accessAnswered only acts on
  // Waiting.
  access_ = AccessState::Refused;
  persons_.clear();
  list_->showRefused();
}

void PeoplePickerNavigationController::personTapped(std::size_t row) {
  // A stale row past the list's end does nothing.
  if (row >= persons_.size()) return;
  auto keep = shared_from_this();  // the delegate may dismiss the picker
  std::shared_ptr<ABPerson> person = persons_[row];
  // The delegate can stop here, e.g. to handle the person itself; then no value list is pushed.
  if (auto delegate = delegate_.lock(); delegate && !delegate->shouldContinueAfterSelectingPerson(*this, person)) {
    return;
  }
  std::vector<ValueList::Row> rows;
  // Each entry of each property becomes a row; properties without a multi value are skipped. Two
  // phones and one email give (phone,0), (phone,1), (email,0).
  for (ABPropertyID property : displayed_.value_or(allValueProperties())) {
    auto multi = person->multiValue(property);
    if (!multi) continue;
    for (std::size_t i = 0; i < multi->count(); ++i) {
      auto label = multi->labelAtIndex(i);
      rows.push_back({property, i, label ? ABAddressBook::localizedLabel(*label) : std::string(),
                      valueText(multi->valueAtIndex(i))});
    }
  }
  // Replaces any earlier value list, so rowOfValue and valueTapped see only this person.
  values_ = std::make_shared<ValueList>(*this, person, std::move(rows));
  auto name = person->compositeName();
  values_->setTitle(name ? *name : pickerText("No Name"));
  pushViewController(values_, true);
}

void PeoplePickerNavigationController::valueTapped(std::size_t row) {
  // Ignores taps with no value list or past its rows.
  if (!values_ || row >= values_->rows().size()) return;
  auto keep = shared_from_this();
  const auto& r = values_->rows()[row];
  if (auto delegate = delegate_.lock()) {
    // The entry's position is passed as the identifier; the delegate's answer is not used here.
    delegate->shouldContinueAfterSelectingPerson(*this, values_->person(), r.property,
                                                 static_cast<ABMultiValueIdentifier>(r.index));
  }
}

void PeoplePickerNavigationController::cancelTapped() {
  auto keep = shared_from_this();
  // Kept alive while the delegate may dismiss the picker.
  if (auto delegate = delegate_.lock()) delegate->peoplePickerNavigationControllerDidCancel(*this);
}

}  // namespace platform
